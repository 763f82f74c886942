# cmake -DREADME=<README.md> -DTABLE=<generated hosts.md> -P check_readme_table.cmake
# The README shows the hosts of the default definition; when the definition
# changes, the table must change with it.
file(READ ${TABLE} table)
file(READ ${README} readme)
string(FIND "${readme}" "${table}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "README.md does not hold the generated host table ${TABLE}; put it in place of the old one:\n${table}")
endif()
