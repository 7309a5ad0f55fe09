# SignalProcessing: the frame analysis. Its sender type is the module worker (kvz_device), whose
# folder comes after this one; it is built when what the worker needs is there.
foreach(dep IN ITEMS KVZ7API kvzapi qxtlogger nmath)
  if(NOT TARGET ${dep})
    message(STATUS "analysis: target ${dep} not available, kvz_analysis is not built")
    return()
  endif()
endforeach()
if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/../device/CMakeLists.txt)
  message(STATUS "analysis: no device folder, kvz_analysis is not built")
  return()
endif()

add_library(kvz_analysis STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SignalProcessing.h
  ${CMAKE_CURRENT_LIST_DIR}/SignalProcessing.cpp)
target_include_directories(kvz_analysis PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kvz_analysis PUBLIC kvz_frame kvz_device Qt6::Core PRIVATE nmath kvz_options)
