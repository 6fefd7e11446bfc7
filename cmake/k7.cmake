# k7_modulo(<target> [QT] DEPENDS <targets...> [LIBS <libs...>])
# A subsystem library made of the .cpp files of the calling folder (not its ui/ subfolder).
# A folder whose code has not been written yet becomes an INTERFACE target, so the
# dependency graph is the same from the first commit on. QT: the widgets of a ui/ folder
# (moc, Qt Widgets; only configured with K7_UI).
function(k7_modulo alvo)
  cmake_parse_arguments(K "QT" "" "DEPENDS;LIBS" ${ARGN})
  file(GLOB fontes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(fontes)
    add_library(${alvo} STATIC ${fontes})
    target_include_directories(${alvo} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${alvo} PUBLIC ${K_DEPENDS} ${K_LIBS})
    if(K_QT)
      file(GLOB cabecalhos CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
      target_sources(${alvo} PRIVATE ${cabecalhos})
      set_target_properties(${alvo} PROPERTIES AUTOMOC ON)
      target_link_libraries(${alvo} PUBLIC Qt6::Widgets)
      # The core's event API uses plain `emit`; Qt's keyword macros would eat it.
      target_compile_definitions(${alvo} PUBLIC QT_NO_KEYWORDS)
    endif()
  else()
    add_library(${alvo} INTERFACE)
    target_include_directories(${alvo} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${alvo} INTERFACE ${K_DEPENDS} ${K_LIBS})
  endif()
endfunction()

# k7_testes(<name> [QT] DEPENDS <targets...>)
# One GoogleTest binary per folder under tests/, from the .cpp files there. QT: tests of
# widgets, run inside a QApplication on the offscreen platform; pictures they render for
# people to look at go to <build>/artefatos (K7_ARTEFATOS).
function(k7_testes nome)
  cmake_parse_arguments(K "QT" "" "DEPENDS" ${ARGN})
  file(GLOB fontes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT fontes)
    return()
  endif()
  if(K_QT)
    add_executable(${nome} ${fontes} ${PROJECT_SOURCE_DIR}/tests/support/qt/main_qt.cpp)
    target_link_libraries(${nome} PRIVATE ${K_DEPENDS} k7_testsupport Qt6::Widgets Qt6::Test GTest::gtest GTest::gmock)
    target_compile_definitions(${nome} PRIVATE K7_ARTEFATOS="${CMAKE_BINARY_DIR}/artefatos" QT_NO_KEYWORDS)
    gtest_discover_tests(${nome} DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    add_executable(${nome} ${fontes})
    target_link_libraries(${nome} PRIVATE ${K_DEPENDS} k7_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${nome} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
