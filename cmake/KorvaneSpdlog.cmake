# spdlog::spdlog for libze4c's log: Debian's compiled spdlog and fmt libraries, or, with
# KORVANE_SPDLOG_HEADER_ONLY (the arm64 cross build, where only their headers are
# installed), the same headers compiled into each user. Debian's spdlog is configured for
# the external fmt in its tweakme.h; FMT_HEADER_ONLY makes fmt inline too.
option(KORVANE_SPDLOG_HEADER_ONLY "Use spdlog and fmt as header-only libraries" OFF)
if(KORVANE_SPDLOG_HEADER_ONLY)
  find_path(KORVANE_SPDLOG_INCLUDE_DIR spdlog/spdlog.h REQUIRED)
  find_path(KORVANE_FMT_INCLUDE_DIR fmt/format-inl.h REQUIRED)
  add_library(spdlog::spdlog INTERFACE IMPORTED)
  target_include_directories(spdlog::spdlog SYSTEM INTERFACE ${KORVANE_SPDLOG_INCLUDE_DIR} ${KORVANE_FMT_INCLUDE_DIR})
  target_compile_definitions(spdlog::spdlog INTERFACE FMT_HEADER_ONLY)
else()
  find_package(spdlog REQUIRED)
endif()
