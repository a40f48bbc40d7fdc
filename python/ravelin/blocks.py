"""Blocks: the compiled functions themselves, so that a call on a small
block costs no Python frame (their signatures are in _ravelin.pyi)."""
from . import _ravelin

__all__ = ["LEVEL_FAST", "MAX_INPUT_SIZE", "compress_block",
           "decompress_block", "compress_bound"]

LEVEL_FAST: int = _ravelin.LEVEL_FAST
"""The fast level (-1): less compression than level 1, more speed."""
MAX_INPUT_SIZE: int = _ravelin.MAX_INPUT_SIZE
"""The longest input one block takes (2,082,408,384 bytes)."""

compress_block = _ravelin.compress_block
decompress_block = _ravelin.decompress_block
compress_bound = _ravelin.compress_bound
