# Copies what the Windows host program loads at run time into DEST: the Qt libraries, the plugins
# it uses (the Windows platform and the offscreen one the tests use, pictures, the widget style of
# the tray's menu), the QML modules, the compiler's runtime libraries and qt.conf.
#   cmake -DQT=PREFIX -DDEST=FOLDER -DRUNTIME="DLL|..." [-DWITH_TESTS=ON] [-DSTRIP=TOOL] -P runtime.cmake
# WITH_TESTS adds Qt's test libraries, for the build's own folder of test programs. STRIP takes
# the debugging sections out of every library copied (about half of the folder).
foreach(variable QT DEST RUNTIME)
  if(NOT ${variable})
    message(FATAL_ERROR "runtime.cmake needs -D${variable}=...")
  endif()
endforeach()

string(REPLACE "|" ";" RUNTIME "${RUNTIME}")
file(GLOB libraries ${QT}/bin/Qt6*.dll)
# What only Qt's tools and tests load.
list(FILTER libraries EXCLUDE REGEX "(QmlCompiler|Xml|SvgWidgets)\\.dll$")
if(NOT WITH_TESTS)
  list(FILTER libraries EXCLUDE REGEX "Test\\.dll$")
endif()
file(COPY ${libraries} ${RUNTIME} ${CMAKE_CURRENT_LIST_DIR}/qt.conf DESTINATION ${DEST})
file(COPY ${QT}/plugins/platforms/qwindows.dll ${QT}/plugins/platforms/qoffscreen.dll
     DESTINATION ${DEST}/plugins/platforms)
foreach(kind imageformats iconengines styles)
  if(EXISTS ${QT}/plugins/${kind})
    file(COPY ${QT}/plugins/${kind} DESTINATION ${DEST}/plugins)
  endif()
endforeach()
file(COPY ${QT}/qml DESTINATION ${DEST} PATTERN "*.qmltypes" EXCLUDE PATTERN "*.debug" EXCLUDE)
if(NOT WITH_TESTS)
  file(REMOVE_RECURSE ${DEST}/qml/QtTest)
endif()

if(STRIP)
  file(GLOB_RECURSE copied ${DEST}/*.dll)
  foreach(library IN LISTS copied)
    execute_process(COMMAND ${STRIP} --strip-unneeded ${library} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
