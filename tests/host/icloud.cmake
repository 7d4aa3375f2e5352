# The folder host belongs to the host program, not to the app's libraries.
kirro_test(NAME test_host_icloud_folder SOURCES ${CMAKE_CURRENT_LIST_DIR}/icloud_folder_test.cpp
  ${PROJECT_SOURCE_DIR}/host/icloud_folder.cpp ${PROJECT_SOURCE_DIR}/host/icloud_folder.h)
target_include_directories(test_host_icloud_folder PRIVATE ${PROJECT_SOURCE_DIR}/host)
kirro_test(NAME test_host_icloud_converge SOURCES ${CMAKE_CURRENT_LIST_DIR}/icloud_converge_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/converge.h ${PROJECT_SOURCE_DIR}/host/icloud_folder.cpp ${PROJECT_SOURCE_DIR}/host/icloud_folder.h)
target_include_directories(test_host_icloud_converge PRIVATE ${PROJECT_SOURCE_DIR}/host)
# Built sanitized, the seeded run is one of the two longest ctest entries:
# ctest starts the costliest first, so it runs beside the short ones.
if(TEST test_host_icloud_converge)
  set_tests_properties(test_host_icloud_converge PROPERTIES COST 100)
endif()
