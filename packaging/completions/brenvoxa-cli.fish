# fish completion for brenvoxa-cli: options after "-" with their descriptions, a number of files
# after --jobs, a folder after --into, and for the paths folders once --encode or --decode is
# given (the program walks them), files and folders before. An option of `brenvoxa-cli --help`
# is added here, and to the bash and zsh completions beside this file.

# True when a word before the cursor, before any "--", is -e or -d (alone, in a bundle such as
# -qe, or shortened as --enc).
function __brenvoxa_cli_walks
    set -l words (commandline -opc)
    for word in $words[2..-1]
        switch $word
            case --
                return 1
            case '--?*'
                set -l name (string sub --start 3 -- $word)
                string match -q -- "$name*" encode; and return 0
                string match -q -- "$name*" decode; and return 0
            case '-*'
                string match -qr -- '^-[^j]*[ed]' $word; and return 0
        end
    end
    return 1
end

set -l direction 'not __fish_seen_argument -s e -l encode -s d -l decode'
set -l twin 'not __fish_seen_argument -l check -l update -l clean'
complete -c brenvoxa-cli -n $direction -s e -l encode -d 'Walk each folder and write its "!name" files as "name"'
complete -c brenvoxa-cli -n $direction -s d -l decode -d 'Walk each folder and write its "name" files as "!name"'
complete -c brenvoxa-cli -s n -l dry-run -d 'Print what would be written, and change nothing'
complete -c brenvoxa-cli -s q -l quiet -d 'Print only failures and the summary'
complete -c brenvoxa-cli -l json -d 'Print one JSON object a line instead of text'
complete -c brenvoxa-cli -s j -l jobs -x -a '(seq 1 (nproc 2>/dev/null; or echo 1))' -d 'Convert up to N files at once in folder walks'
complete -c brenvoxa-cli -l no-progress -d 'Show no progress on standard error'
complete -c brenvoxa-cli -s h -l help -d 'Print the help and exit'
complete -c brenvoxa-cli -l version -d 'Print the version and exit'
complete -c brenvoxa-cli -n $twin -l check -d 'Write nothing; report each twin as exact, different or missing'
complete -c brenvoxa-cli -n $twin -l update -d 'Convert, but leave a twin that is already exact untouched'
complete -c brenvoxa-cli -n $twin -l clean -d 'Remove each exact twin; keep one that differs'
complete -c brenvoxa-cli -l into -x -a '(__fish_complete_directories (commandline -ct))' -d 'Write the outputs under DIR'
complete -c brenvoxa-cli -l delete -d 'With --into and --update or --clean: remove the extras of the mirrors'
complete -c brenvoxa-cli -l ext -x -d 'Take the extensions of LIST instead of bmp, tga, txt and dat'
complete -c brenvoxa-cli -l exclude -x -d 'Leave out of a walk what GLOB matches'
complete -c brenvoxa-cli -l files0-from -r -F -d 'Take the paths from FILE, NUL-separated'
# A walk's paths are folders.
complete -c brenvoxa-cli -n __brenvoxa_cli_walks -f -a '(__fish_complete_directories (commandline -ct))'
