# Warnings are errors in our own code. COM interfaces have no virtual
# destructor by design, so -Wnon-virtual-dtor stays off.
function(kestrane_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Werror)
endfunction()
