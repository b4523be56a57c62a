# What the Windows build takes from the build machine's Debian packages: the header-only libraries
# (each header alone, so no host system header shadows the cross compiler's) and GoogleTest built
# from its source with the cross compiler.
set(kavex_host_headers ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${kavex_host_headers})

# XXH3: the header holds the implementation too, compiled once here.
file(CREATE_LINK /usr/include/xxhash.h ${kavex_host_headers}/xxhash.h SYMBOLIC)
file(WRITE ${PROJECT_BINARY_DIR}/xxhash.cpp "#define XXH_STATIC_LINKING_ONLY\n#define XXH_IMPLEMENTATION\n#include <xxhash.h>\n")
add_library(kavex_xxhash STATIC ${PROJECT_BINARY_DIR}/xxhash.cpp)
target_include_directories(kavex_xxhash SYSTEM PUBLIC ${kavex_host_headers})

file(CREATE_LINK /usr/include/nlohmann ${kavex_host_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${kavex_host_headers})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

if(BUILD_TESTING)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest)  # newer GoogleTest names them itself
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
endif()
