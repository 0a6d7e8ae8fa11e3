# The registry of connected drives (CParmOnlineMap), the connected drive
# record (CParmOnlineInfo) and the monitoring thread. Included from
# CMakeLists.txt after the dispatch sources; not part of the fuzz tree.
target_sources(corvane_connections PRIVATE
  RegistryLocks.cpp
  ParmOnlineInfo.cpp
  ParmOnlineMap.cpp
  ThreadUpdateMonitoring.cpp)
target_link_libraries(corvane_connections
  PUBLIC hxdatafile_records hxDataFileReader Threads::Threads
  PRIVATE corvane_storage)

add_subdirectory(tests/reg)
if(NOT CORVANE_ONLY_THREADED)
  add_subdirectory(bench)
endif()
