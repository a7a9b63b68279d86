target_link_libraries(${program} PRIVATE OpenSSL::Crypto SQLite::SQLite3 ${CMAKE_DL_LIBS})
