# k7_modulo(<target> DEPENDS <targets...> [LIBS <libs...>])
# A subsystem library made of the .cpp files of the calling folder (not its ui/ subfolder).
# A folder whose code has not been written yet becomes an INTERFACE target, so the
# dependency graph is the same from the first commit on.
function(k7_modulo alvo)
  cmake_parse_arguments(K "" "" "DEPENDS;LIBS" ${ARGN})
  file(GLOB fontes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(fontes)
    add_library(${alvo} STATIC ${fontes})
    target_include_directories(${alvo} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${alvo} PUBLIC ${K_DEPENDS} ${K_LIBS})
  else()
    add_library(${alvo} INTERFACE)
    target_include_directories(${alvo} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${alvo} INTERFACE ${K_DEPENDS} ${K_LIBS})
  endif()
endfunction()

# k7_testes(<name> DEPENDS <targets...>)
# One GoogleTest binary per folder under tests/, from the .cpp files there.
function(k7_testes nome)
  cmake_parse_arguments(K "" "" "DEPENDS" ${ARGN})
  file(GLOB fontes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT fontes)
    return()
  endif()
  add_executable(${nome} ${fontes})
  target_link_libraries(${nome} PRIVATE ${K_DEPENDS} k7_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${nome} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "K7_SHARED=${PROJECT_SOURCE_DIR}/../shared")
endfunction()
