target_compile_definitions(${program} PRIVATE CA_FOLDER="${PROJECT_SOURCE_DIR}/jexkmlib/src/keydb/ca-certificates")
target_link_libraries(${program} PRIVATE OpenSSL::Crypto ${CMAKE_DL_LIBS})
