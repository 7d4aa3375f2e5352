kirro_test(NAME test_l10n_catalogue SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/lookup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forms_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texts_test.cpp)
kirro_test(NAME test_l10n_generator SOURCES ${CMAKE_CURRENT_LIST_DIR}/generator_test.cpp)
