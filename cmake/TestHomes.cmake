# Makes the homes of kestrane_test_home afresh: removes ROOT, then creates for
# each name in the file NAMES (one a line) a home with its XDG folders, private
# to the user as a real one is (Qt refuses a runtime folder others can read).
#   cmake -DROOT=<folder> -DNAMES=<file> -P TestHomes.cmake
file(REMOVE_RECURSE ${ROOT})
file(STRINGS ${NAMES} names)
foreach(name IN LISTS names)
    set(home ${ROOT}/${name})
    file(MAKE_DIRECTORY ${home}/.config ${home}/.local/share ${home}/.cache ${home}/.local/state ${home}/run)
    file(CHMOD ${home} ${home}/.config ${home}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()
