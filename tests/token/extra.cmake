target_sources(${program} PRIVATE issuing/authority.cpp)
target_include_directories(${program} SYSTEM PRIVATE ${P11KIT_INCLUDE_DIRS})

add_executable(token_host token/token_host.c)
target_include_directories(token_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(token_host PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(token_host jex8km_64)

add_dependencies(${program} token_host)
set_source_files_properties(token/modules_test.cpp PROPERTIES COMPILE_DEFINITIONS
  "TOKEN_HOST=\"$<TARGET_FILE:token_host>\";LIBRARY_FILE=\"$<TARGET_FILE:jex8km_64>\";MODULE_FOLDER=\"/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkcs11\"")

add_library(storing_module MODULE token/storing_module.c)
target_include_directories(storing_module SYSTEM PRIVATE ${P11KIT_INCLUDE_DIRS})
target_link_libraries(storing_module PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(${program} storing_module)
set_source_files_properties(token/objects_test.cpp PROPERTIES COMPILE_DEFINITIONS
  "STORING_MODULE=\"$<TARGET_FILE:storing_module>\"")
