# bash completion for fenkard-setup-cli                    -*- shell-script -*-

_fenkard_setup_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    # Values of the options that take one, given as "--opt=value" or as the next word.
    case $prev in
        --defaults-file | --defaults-extra-file)
            _filedir
            return
            ;;
        --socket | -S)
            _filedir sock
            return
            ;;
        --host)
            _known_hosts_real -- "$cur"
            return
            ;;
        --user | -u)
            mapfile -t COMPREPLY < <(compgen -u -- "$cur")
            return
            ;;
        --port | -P)
            return
            ;;
    esac
    $split && return

    # The command given so far, skipping options and the values of those that take one.
    local i command='' operands=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --defaults-file | --defaults-extra-file | --socket | -S | --host | --port | -P | --user | -u)
                ((i++))
                ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=${words[i]}
                else
                    ((operands++))
                fi
                ;;
        esac
    done

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--help --version --force --json --no-defaults
            --defaults-file= --defaults-extra-file= --socket= --host= --port= --user=
            --password -h -f -S -P -u -p' -- "$cur")
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    case $command in
        '')
            mapfile -t COMPREPLY < <(compgen -W 'create drop sql status grant-login revoke-login' -- "$cur")
            ;;
        grant-login | revoke-login)
            # The login is a unix_socket account named after a user of this system.
            if ((operands == 0)); then mapfile -t COMPREPLY < <(compgen -u -- "$cur"); fi
            ;;
    esac
} &&
    complete -F _fenkard_setup_cli fenkard-setup-cli

# ex: filetype=sh
