# bash completion for kavex-cli                                  -*- shell-script -*-
#
# To add an option: put it in _kavex_cli_flags when it takes no value, else in
# _kavex_cli_value_options, and give its values (a word list, or files) in _kavex_cli_values.

_kavex_cli_flags='-q --quiet -h --help --version --byte-wise -n --dry-run --diff --list-runs
    --undo --no-default-excludes'
_kavex_cli_value_options='-d --definitions --entries --replace --extensions --only --except
    --code-page --max-targets --exclude --definitions-encoding --report-encoding --report'

# Prints the words a value of option $1 can be; returns 1 when the value is a file.
_kavex_cli_values() {
    case $1 in
        --entries) echo 'all files folders' ;;
        --replace) echo 'both names data' ;;
        --extensions) echo 'all only except' ;;
        --only) echo 'txt,c,cpp,h' ;;
        --except) echo 'exe,dll' ;;
        --max-targets) echo '9999 100000 1000000' ;;
        --exclude) echo '.git build *.o' ;;
        --definitions-encoding) echo 'UTF-8 CP932 EUC-JP' ;;
        --report-encoding) echo 'raw locale' ;;
        --report) echo 'log paths json' ;;
        --code-page) echo '932 shift_jis cp932 sjis 936 gbk 949 uhc 950 big5 euc-jp utf-8' ;;
        *) return 1 ;;
    esac
}

_kavex_cli_complete_value() {
    local option=$1 current=$2 words
    if words=$(_kavex_cli_values "$option"); then
        mapfile -t COMPREPLY < <(compgen -W "$words" -- "$current")
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
    fi
}

_kavex_cli() {
    local current=${COMP_WORDS[COMP_CWORD]}
    local previous=${COMP_WORDS[COMP_CWORD - 1]:-}
    COMPREPLY=()

    # After "--" every word is a target.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$current")
            return 0
        fi
    done

    # "--name=value": bash splits it at "=" into "--name", "=" and the value.
    if [[ $current == = ]]; then
        _kavex_cli_complete_value "$previous" ''
        return 0
    fi
    if [[ $previous == = ]] && ((COMP_CWORD >= 2)); then
        _kavex_cli_complete_value "${COMP_WORDS[COMP_CWORD - 2]}" "$current"
        return 0
    fi
    # "--name value", and "-d FILE" at the end of a cluster such as "-qd".
    if [[ " ${_kavex_cli_value_options//$'\n'/ } " == *" $previous "* || $previous == -[!-]*d ]]; then
        [[ $previous == -[!-]*d ]] && previous=-d
        _kavex_cli_complete_value "$previous" "$current"
        return 0
    fi

    if [[ $current == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$_kavex_cli_flags $_kavex_cli_value_options" -- "$current")
        return 0
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$current")
}

complete -F _kavex_cli kavex-cli
