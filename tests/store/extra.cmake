target_link_libraries(${program} PRIVATE SQLite::SQLite3)
