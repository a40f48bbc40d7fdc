# Bash completion for ferrow and deferrow, installed under both names in
# share/bash-completion/completions/, where bash-completion looks for a
# command's completion by the command's name. Each program's options are
# the words of its usage text, with their long forms.

_ferrow()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    # The stored name given with --name is any text.
    [[ $prev == --name ]] && return
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-1 -2 --fastest -q --quiet -c --stdout
            - --stdin --name -mem -h --help -v --version' -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}

_deferrow()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if [[ $prev == -C ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
        return
    fi
    if [[ $cur == --directory=* ]]; then
        COMPREPLY=($(compgen -d -P --directory= -- "${cur#--directory=}"))
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-q --quiet -c --stdout -t --test -l --list
            -C --directory= - -- -h --help -v --version' -- "$cur"))
        return
    fi
    # Archives, and directories on the way to them.
    COMPREPLY=($(compgen -f -X '!*.frw' -- "$cur") $(compgen -d -- "$cur"))
}

complete -o filenames -F _ferrow ferrow
complete -o filenames -F _deferrow deferrow
