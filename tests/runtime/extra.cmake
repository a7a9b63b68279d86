# A host in strict C99, which loads the real shared objects and uses libcrypto and SQLite itself.
add_executable(c_host runtime/c_host.c)
target_include_directories(c_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_options(c_host PRIVATE -Wstrict-prototypes)
target_link_libraries(c_host PRIVATE OpenSSL::Crypto SQLite::SQLite3 ${CMAKE_DL_LIBS})
add_dependencies(c_host jex8km_64)

add_dependencies(${program} c_host)
set_property(SOURCE runtime/host_test.cpp PROPERTY COMPILE_DEFINITIONS
             C_HOST="$<TARGET_FILE:c_host>" LIBRARY_FILE="$<TARGET_FILE:jex8km_64>" FILE_VERSION="${PROJECT_VERSION}"
             C_COMPILER="${CMAKE_C_COMPILER}" INCLUDE_DIR="${PROJECT_SOURCE_DIR}/include")
