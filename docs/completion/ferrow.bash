# Bash completion for ferrow, deferrow and ravelin, installed under each
# name in share/bash-completion/completions/, where bash-completion looks
# for a command's completion by the command's name. Each program's options
# are the words of its usage text, with their long forms.

_ferrow()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    # The stored name given with --name is any text, a thread count a number.
    [[ $prev == --name || $prev == -T || $prev == --threads ]] && return
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--fast --fast=1 --fast=2 --fast=3 --fast=4
            --fast=5 --fast=6 --fast=7 --fast=8 --fast=9 -1 -2 -3 -4 -5 -6 -7
            -8 -9 --fastest -q --quiet -c --stdout - --stdin --name -T
            --threads= -mem -h --help -v --version' -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}

_deferrow()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    [[ $prev == -T || $prev == --threads ]] && return
    if [[ $prev == -C || $prev == --directory ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
        return
    fi
    if [[ $cur == --directory=* ]]; then
        COMPREPLY=($(compgen -d -P --directory= -- "${cur#--directory=}"))
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-q --quiet -c --stdout -t --test -l --list
            -C --directory= -T --threads= - -- -h --help -v --version' -- "$cur"))
        return
    fi
    # Archives, and directories on the way to them.
    COMPREPLY=($(compgen -f -X '!*.frw' -- "$cur") $(compgen -d -- "$cur"))
}

_ravelin()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    [[ $prev == -T || $prev == --threads ]] && return
    if [[ $prev == -o ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-d --decompress --uncompress -z --compress
            -c --stdout -o -k --keep --rm -f --force -r --recursive
            -t --test -l --list -1 -2 -3 -4 -5 -6 -7 -8 -9 --fast
            -T --threads= -b -e -i -q --quiet -v --verbose -V --version
            -h --help - --' -- "$cur"))
        return
    fi
    # Decompressing, testing or listing: archives and directories;
    # compressing: any file.
    local word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        if [[ $word == --decompress || $word == --uncompress ||
              $word == --test || $word == --list ||
              $word =~ ^-[a-zA-Z0-9]*[dtl] ]]; then
            COMPREPLY=($(compgen -f -X '!*.frw' -- "$cur") $(compgen -d -- "$cur"))
            return
        fi
    done
    COMPREPLY=($(compgen -f -- "$cur"))
}

complete -o filenames -F _ferrow ferrow
complete -o filenames -F _deferrow deferrow
complete -o filenames -F _ravelin ravelin
