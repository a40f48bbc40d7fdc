/*
 * What the files of ravelin._ravelin, the CPython extension under the
 * ravelin package, share. The extension calls libravelin (linked in
 * statically) and does nothing of its own but move bytes between Python
 * objects and the library; every policy (which file to create, what
 * counts as fatal) lives in ravelin/__init__.py.
 *
 *   module.c  the module, its exceptions, odds and ends
 *   blocks.c  compress_block, decompress_block, compress_bound
 *   writer.c  pack_bytes, pack_fd and the Writer type
 *   reader.c  the Reader type
 *
 * The GIL is let go around work that takes long enough for another thread
 * to gain from it: a block of 16 KiB or more, a reader event (which may
 * wait on a pipe), the writer's work on every piece of a file. Callbacks
 * into Python (a file object's read, write, seek) take it back.
 */
#ifndef RAVELIN_PYTHON_MODULE_H
#define RAVELIN_PYTHON_MODULE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ravelin/ravelin.h"

/* module.c */
/* Raises the exception of a negative status: the class the package
 * registered for it, called with the status (and the detail, if any).
 * Returns NULL, for a caller to return. */
PyObject* raise_status(int status, const char* detail);
/* Takes the pending exception into *slot, unless one is there already:
 * what a callback raised, for the call that made the library call back
 * to raise again. Clears it either way. */
void keep_callback_error(PyObject** slot);
/* 0 for a thread count the library takes (0 to RAVELIN_MOST_THREADS), else
 * -1 with ValueError set. */
int check_thread_count(long threads);

/* blocks.c */
PyObject* py_compress_block(PyObject* self, PyObject* const* args,
                            Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_decompress_block(PyObject* self, PyObject* const* args,
                              Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_compress_bound(PyObject* self, PyObject* arg);

/* writer.c */
PyObject* py_pack_bytes(PyObject* self, PyObject* args);
PyObject* py_pack_fd(PyObject* self, PyObject* args);
extern PyTypeObject writer_type;

/* reader.c */
extern PyTypeObject reader_type;

#endif /* RAVELIN_PYTHON_MODULE_H */
