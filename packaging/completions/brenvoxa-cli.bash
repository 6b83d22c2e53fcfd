# bash completion for brenvoxa-cli (bash-completion loads it on the first Tab after the name).
# Options after "-", a number of files after --jobs, a folder after --into, a file after
# --files0-from (nothing after --ext and --exclude), and for the paths
# folders once --encode or --decode is given (the program walks them), files and folders before.
# An option of `brenvoxa-cli --help` is added to `options` below, and to the zsh and fish
# completions beside this file.

_brenvoxa_cli() {
  local cur prev words cword split
  _init_completion -s || return

  local options="-e --encode -d --decode -n --dry-run -q --quiet --json -j --jobs --no-progress
                 -h --help --version --check --update --clean --into --delete --ext --exclude
                 --files0-from"
  case $prev in
    -j | --jobs)
      COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 1)")" -- "$cur"))
      return
      ;;
    --into)
      _filedir -d
      return
      ;;
    --files0-from)
      _filedir
      return
      ;;
    --ext | --exclude) return ;;  # a list, a pattern: nothing to offer
    -h | --help | --version) return ;;
  esac
  $split && return  # --name=VALUE of a name that takes none

  # What the words before this one say: "--" ends the options; -e or -d (alone, in a bundle such
  # as -qe, or shortened as --enc) makes the paths folders. A value of -j or --into is skipped.
  local i word walk=false options_ended=false
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    case $word in
      --) options_ended=true; break ;;
      -j | --jobs | --into | --ext | --exclude | --files0-from) ((i++)) ;;
      --?*) [[ encode == "${word#--}"* || decode == "${word#--}"* ]] && walk=true ;;
      -*) [[ ${word%%j*} == -*[ed]* ]] && walk=true ;;
    esac
  done

  if [[ $cur == -* ]] && ! $options_ended; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif $walk; then
    _filedir -d
  else
    _filedir
  fi
} && complete -F _brenvoxa_cli brenvoxa-cli
