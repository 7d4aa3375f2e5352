kirro_test(NAME test_l10n_translations SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/grammars_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plural_samples_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/complete_test.cpp)
