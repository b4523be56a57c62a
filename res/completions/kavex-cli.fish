# fish completion for kavex-cli. To add an option, add its line below: -r when it takes a value,
# -x when that value is one of the words after -a (no files), -F when it is a file.

complete -c kavex-cli -s d -l definitions -r -F -d 'Definition file'
complete -c kavex-cli -l entries -x -a 'all files folders' -d 'Which entries to treat'
complete -c kavex-cli -l replace -x -a 'both\t"names and contents" names\t"names only" data\t"contents only"' -d 'What to replace'
complete -c kavex-cli -l extensions -x -a 'all only except' -d 'Which files to take by extension'
complete -c kavex-cli -l only -x -a 'txt,c,cpp,h' -d 'Extensions taken with --extensions only'
complete -c kavex-cli -l except -x -a 'exe,dll' -d 'Extensions left out with --extensions except'
complete -c kavex-cli -l code-page -x -a '932 shift_jis cp932 sjis 936 gbk 949 uhc 950 big5 utf-8' -d 'Code page instead of the locale\'s'
complete -c kavex-cli -l byte-wise -d 'Let a match begin at any byte, also inside a double-byte character'
complete -c kavex-cli -s n -l dry-run -d 'Go through the run and change nothing'
complete -c kavex-cli -l max-targets -x -a '9999 100000 1000000' -d 'The most targets one run takes'
complete -c kavex-cli -l list-runs -d 'List the kept runs, newest first'
complete -c kavex-cli -l undo -d 'Take back the last run (or run ID)'
complete -c kavex-cli -s q -l quiet -d 'Do not print the report'
complete -c kavex-cli -s h -l help -d 'Show the help and exit'
complete -c kavex-cli -l version -d 'Show the version and exit'
