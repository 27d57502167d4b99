# Tests: GoogleTest programs run by Wine through CTest (the Makefile's `make test`
# sets up the Wine prefix and the virtual display around ctest).
enable_testing()
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The installer the tests run: always the stand-in payload.
orvik_setup_exe(setup_standin ${CMAKE_BINARY_DIR}/form/StartupWindow.form ${CMAKE_BINARY_DIR}/payload/payload.block)

# What Windows 7 to 10 see: the manifest's activeCodePage element is not there
# (cmake/generated/ makes those resources).
set(nocp ${ORVIK_NOCP_DIR})
orvik_setup_exe(setup_nocp ${CMAKE_BINARY_DIR}/form/StartupWindow.form ${CMAKE_BINARY_DIR}/payload/payload.block
  ${nocp}/setup.rc)

# Installers with a damaged form data and with one that lacks StartupWindow.
set(form_dir ${CMAKE_BINARY_DIR}/form)
add_custom_command(OUTPUT ${form_dir}/damaged.form
  COMMAND head -c 2000 ${form_dir}/StartupWindow.form > ${form_dir}/damaged.form
  DEPENDS ${form_dir}/StartupWindow.form)
add_custom_command(OUTPUT ${form_dir}/nostartup.form
  COMMAND sed "s/^window StartupWindow/window OtherWindow/" ${form_dir}/StartupWindow.form > ${form_dir}/nostartup.form
  DEPENDS ${form_dir}/StartupWindow.form)
orvik_setup_exe(setup_damaged ${form_dir}/damaged.form ${CMAKE_BINARY_DIR}/payload/payload.block)
orvik_setup_exe(setup_nostartup ${form_dir}/nostartup.form ${CMAKE_BINARY_DIR}/payload/payload.block)
# An installer around a maker's archive made by Info-ZIP's zip -r, with folders,
# through the same check and wrapping as make PAYLOAD=... .
set(infozip ${CMAKE_BINARY_DIR}/infozip)
add_custom_command(OUTPUT ${infozip}/browser.zip
  COMMAND rm -rf ${infozip} && mkdir -p ${infozip}/tree/bin/plugins
  COMMAND cp $<TARGET_FILE:OrvikBrowser> ${infozip}/tree/OrvikBrowser.exe
  COMMAND cp $<TARGET_FILE:ovnet> $<TARGET_FILE:ovcore> ${infozip}/tree/bin/
  COMMAND printf "plug-ins go here\\r\\n" > ${infozip}/tree/bin/plugins/readme.txt
  COMMAND cd ${infozip}/tree && zip -qrX ../browser.zip .
  DEPENDS OrvikBrowser ovnet ovcore)
add_custom_command(OUTPUT ${infozip}/browser.block
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make-block.py ${infozip}/browser.zip ${infozip}/browser.block
  DEPENDS ${infozip}/browser.zip ${CMAKE_SOURCE_DIR}/tools/make-block.py ${CMAKE_SOURCE_DIR}/tools/archive_rules.py)
orvik_setup_exe(setup_infozip ${form_dir}/StartupWindow.form ${infozip}/browser.block)

# An installer whose extraction takes a while, for input that comes meanwhile.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/payload/slow.block
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/make-slow-payload.py ${CMAKE_BINARY_DIR}/payload/slow.block
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/make-slow-payload.py)
orvik_setup_exe(setup_slow ${form_dir}/StartupWindow.form ${CMAKE_BINARY_DIR}/payload/slow.block)
# The same, failing at its last entry.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/payload/slow-damaged.block
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/make-slow-payload.py ${CMAKE_BINARY_DIR}/payload/slow-damaged.block damaged
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/make-slow-payload.py)
orvik_setup_exe(setup_slow_damaged ${form_dir}/StartupWindow.form ${CMAKE_BINARY_DIR}/payload/slow-damaged.block)

# Two versions of the stand-in browser for the update tests (version B also with an
# entry half-way damaged), packed as make PAYLOAD=DIR packs them.
set(versions ${CMAKE_BINARY_DIR}/versions)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/payload/version-a.block ${CMAKE_BINARY_DIR}/payload/version-b.block
    ${CMAKE_BINARY_DIR}/payload/version-b-damaged.block
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/make-versions.py ${CMAKE_BINARY_DIR}/browser ${versions}
  COMMAND ${CMAKE_COMMAND} -E env PAYLOAD_TZ=UTC ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/pack-payload.py
    ${versions}/a ${CMAKE_BINARY_DIR}/payload/version-a.zip
  COMMAND ${CMAKE_COMMAND} -E env PAYLOAD_TZ=UTC ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/pack-payload.py
    ${versions}/b ${CMAKE_BINARY_DIR}/payload/version-b.zip
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make-block.py ${CMAKE_BINARY_DIR}/payload/version-a.zip
    ${CMAKE_BINARY_DIR}/payload/version-a.block
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make-block.py ${CMAKE_BINARY_DIR}/payload/version-b.zip
    ${CMAKE_BINARY_DIR}/payload/version-b.block
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/damage-payload.py
    ${CMAKE_BINARY_DIR}/payload/version-b.zip ${CMAKE_BINARY_DIR}/payload/version-b-damaged.block ovcodec.dll
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/make-versions.py ${CMAKE_SOURCE_DIR}/tools/pack-payload.py
    ${CMAKE_SOURCE_DIR}/tools/archive_rules.py ${CMAKE_SOURCE_DIR}/tools/make-block.py
    ${CMAKE_SOURCE_DIR}/tests/e2e/damage-payload.py ${ORVIK_LIBRARIES} OrvikBrowser)
add_custom_target(payload_versions DEPENDS ${CMAKE_BINARY_DIR}/payload/version-a.block)
foreach(v version-a version-b version-b-damaged)
  string(REPLACE "-" "_" exe setup_${v})
  orvik_setup_exe(${exe} ${form_dir}/StartupWindow.form ${CMAKE_BINARY_DIR}/payload/${v}.block)
  add_dependencies(${exe} payload_versions)
  list(APPEND ORVIK_VERSION_SETUPS ${exe})
endforeach()

# Installers around browser folders packed as make PAYLOAD=DIR packs them (DOS times
# in UTC, so that the tests know them): Chinese names, and 3,000 small files.
# Version B with the swap's seam (tests/e2e/SwapSeam.cpp), started as if in another
# session (tests/e2e/OtherSession.cpp).
orvik_setup_exe(setup_version_b_seam ${form_dir}/StartupWindow.form ${CMAKE_BINARY_DIR}/payload/version-b.block)
get_target_property(seam_sources setup_version_b_seam SOURCES)
list(REMOVE_ITEM seam_sources app/Main.cpp)
# The update is built here whole with the seam, one unit as the library is, in place
# of the library's.
set(seam_update "#define ORVIK_TEST_SWAP_SEAM\n")
foreach(source ${orvik_update_sources})
  string(APPEND seam_update "#include \"${source}\"\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/seam-update.cpp CONTENT "${seam_update}")
set_property(TARGET setup_version_b_seam PROPERTY SOURCES ${seam_sources} tests/e2e/SwapSeam.cpp
  ${CMAKE_BINARY_DIR}/seam-update.cpp tests/e2e/OtherSession.cpp)
add_dependencies(setup_version_b_seam payload_versions)
list(APPEND ORVIK_VERSION_SETUPS setup_version_b_seam)

foreach(tree chinese many)
  set(tree_dir ${CMAKE_BINARY_DIR}/trees/${tree})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/payload/${tree}.block
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/make-test-trees.py ${tree} ${tree_dir}
    COMMAND ${CMAKE_COMMAND} -E env PAYLOAD_TZ=UTC ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/pack-payload.py
      ${tree_dir} ${CMAKE_BINARY_DIR}/payload/${tree}.zip
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make-block.py ${CMAKE_BINARY_DIR}/payload/${tree}.zip
      ${CMAKE_BINARY_DIR}/payload/${tree}.block
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/make-test-trees.py ${CMAKE_SOURCE_DIR}/tools/pack-payload.py
      ${CMAKE_SOURCE_DIR}/tools/archive_rules.py ${CMAKE_SOURCE_DIR}/tools/make-block.py)
  # One target makes it, so that the programs around it do not make it at once.
  add_custom_target(payload_${tree} DEPENDS ${CMAKE_BINARY_DIR}/payload/${tree}.block)
  orvik_setup_exe(setup_${tree} ${form_dir}/StartupWindow.form ${CMAKE_BINARY_DIR}/payload/${tree}.block)
  add_dependencies(setup_${tree} payload_${tree})
endforeach()

# An installer whose form data reader meets a refused allocation.
orvik_setup_exe(setup_nomemory ${form_dir}/StartupWindow.form ${CMAKE_BINARY_DIR}/payload/payload.block)
target_sources(setup_nomemory PRIVATE tests/e2e/RefusedAllocationFormData.cpp)
# An installer whose start meets a failure inside the C++ library.
orvik_setup_exe(setup_library_failure ${form_dir}/StartupWindow.form ${CMAKE_BINARY_DIR}/payload/payload.block)
target_sources(setup_library_failure PRIVATE tests/e2e/LibraryFailureAtStart.cpp)
# An installer whose reads of the staged archive fail half-way through it.
orvik_setup_exe(setup_failing_read ${form_dir}/StartupWindow.form ${CMAKE_BINARY_DIR}/payload/payload.block)
target_sources(setup_failing_read PRIVATE tests/e2e/FailingReadArchiveFile.cpp)
# One whose reads of its own file fail half-way through the payload it stages.
orvik_setup_exe(setup_failing_image_read ${form_dir}/StartupWindow.form ${CMAKE_BINARY_DIR}/payload/payload.block)
target_sources(setup_failing_image_read PRIVATE tests/e2e/FailingImageReadPayload.cpp)
# An installer around a damaged archive, past the build's own check.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/payload/damaged.block
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/damage-payload.py
    ${CMAKE_BINARY_DIR}/payload/payload.zip ${CMAKE_BINARY_DIR}/payload/damaged.block
  DEPENDS ${CMAKE_BINARY_DIR}/payload/payload.zip ${CMAKE_SOURCE_DIR}/tests/e2e/damage-payload.py)
orvik_setup_exe(setup_damaged_payload ${form_dir}/StartupWindow.form ${CMAKE_BINARY_DIR}/payload/damaged.block)

function(orvik_test_exe name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE orvik_runtime gtest gtest_main)
  add_dependencies(${name} ${ORVIK_GENERATED_TARGETS})
  target_link_options(${name} PRIVATE ${ORVIK_LINK_FLAGS})
  target_compile_options(${name} PRIVATE ${ORVIK_TEXT_FLAGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

set(shared_rc ${CMAKE_BINARY_DIR}/form/shared-data.rc)
file(WRITE ${shared_rc} "FORMDATA RCDATA \"${form_dir}/StartupWindow.form\"\nPAYLOAD RCDATA \"${CMAKE_BINARY_DIR}/payload/payload.block\"\n")
set_source_files_properties(${shared_rc} PROPERTIES OBJECT_DEPENDS "${form_dir}/StartupWindow.form;${CMAKE_BINARY_DIR}/payload/payload.block")

# The form viewer around the 3,000 files, for the flow recorder.
set(many_rc ${CMAKE_BINARY_DIR}/form/many-data.rc)
file(WRITE ${many_rc} "FORMDATA RCDATA \"${form_dir}/StartupWindow.form\"\nPAYLOAD RCDATA \"${CMAKE_BINARY_DIR}/payload/many.block\"\n")
set_source_files_properties(${many_rc} PROPERTIES OBJECT_DEPENDS "${form_dir}/StartupWindow.form;${CMAKE_BINARY_DIR}/payload/many.block")

foreach(viewer form_viewer form_viewer_nocp form_viewer_many form_viewer_hc)
  set(viewer_rc resources/setup.rc)
  set(data_rc ${shared_rc})
  if(viewer STREQUAL form_viewer_nocp)
    set(viewer_rc ${nocp}/setup.rc)
  elseif(viewer STREQUAL form_viewer_many)
    set(data_rc ${many_rc})
  endif()
  add_executable(${viewer} WIN32 tests/e2e/FormViewer.cpp ${viewer_rc} ${data_rc})
  target_link_libraries(${viewer} PRIVATE orvik_runtime)
  add_dependencies(${viewer} ${ORVIK_GENERATED_TARGETS})
  if(viewer STREQUAL form_viewer_many)
    add_dependencies(${viewer} payload_many)
  endif()
  if(viewer STREQUAL form_viewer_hc)
    # Told that high contrast is on, which Wine never reports.
    target_sources(${viewer} PRIVATE tests/e2e/ForcedHighContrast.cpp)
  endif()
  target_link_options(${viewer} PRIVATE ${ORVIK_LINK_FLAGS})
  target_include_directories(${viewer} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources)
endforeach()

orvik_test_exe(e2e_tests tests/e2e/Driver.cpp tests/e2e/Installer.cpp tests/e2e/StartupTest.cpp
  tests/e2e/LooksTest.cpp tests/e2e/FlowTest.cpp tests/e2e/DialogsTest.cpp
  tests/e2e/StandInTest.cpp tests/e2e/CodePageTest.cpp tests/e2e/DpiTest.cpp tests/e2e/UpdateTest.cpp
  resources/setup.rc ${shared_rc})
target_link_libraries(e2e_tests PRIVATE ole32 oleaut32 oleacc uuid shell32 version)
target_include_directories(e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/resources)
add_executable(url_recorder WIN32 tests/e2e/UrlRecorder.cpp)
target_link_options(url_recorder PRIVATE ${ORVIK_LINK_FLAGS})
# What lies beside an installer in a folder that others may write: DLLs that leave a
# marker when loaded, a program that imports comctl32 as the installer once did, a
# second process that tries to swap the staged archive for its own.
set(ORVIK_MARKER_DLLS comctl32 uxtheme dwmapi propsys cryptbase)
foreach(dll ${ORVIK_MARKER_DLLS})
  add_library(marker_${dll} SHARED tests/e2e/MarkerDll.cpp tests/e2e/MarkerDll.def)
  set_target_properties(marker_${dll} PROPERTIES PREFIX "" OUTPUT_NAME ${dll}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/markers)
  target_link_options(marker_${dll} PRIVATE ${ORVIK_LINK_FLAGS})
  list(APPEND ORVIK_MARKER_TARGETS marker_${dll})
endforeach()
add_executable(comctl_importer WIN32 tests/e2e/ComctlImporter.cpp)
target_link_libraries(comctl_importer PRIVATE comctl32)
target_link_options(comctl_importer PRIVATE ${ORVIK_LINK_FLAGS})
add_executable(staging_watcher tests/e2e/StagingWatcher.cpp)
target_link_options(staging_watcher PRIVATE ${ORVIK_LINK_FLAGS} -municode)
# The update tests' watcher on the Unix side, that stops an installer at its first entry.
configure_file(${CMAKE_SOURCE_DIR}/tests/e2e/stop-at-first-entry.py ${CMAKE_BINARY_DIR}/stop-at-first-entry.py
  COPYONLY)
# The planted-folder tests' watcher, that swaps a folder for a link once its marker is
# read, and what both watchers share.
configure_file(${CMAKE_SOURCE_DIR}/tests/e2e/swap-after-marker.py ${CMAKE_BINARY_DIR}/swap-after-marker.py
  COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/tests/e2e/fanotify_watch.py ${CMAKE_BINARY_DIR}/fanotify_watch.py COPYONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/payload/swap.zip
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/make-swap-archive.py ${CMAKE_BINARY_DIR}/payload/swap.zip
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/make-swap-archive.py)
# The payload's files as Python's zipfile reads them, to compare installed files with.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/payload/files/OrvikBrowser.exe
  COMMAND rm -rf ${CMAKE_BINARY_DIR}/payload/files
  COMMAND ${Python3_EXECUTABLE} -m zipfile -e ${ORVIK_STANDIN_ZIP} ${CMAKE_BINARY_DIR}/payload/files
  DEPENDS ${ORVIK_STANDIN_ZIP})
add_custom_target(swap_archive DEPENDS ${CMAKE_BINARY_DIR}/payload/swap.zip
  ${CMAKE_BINARY_DIR}/payload/files/OrvikBrowser.exe)
add_dependencies(swap_archive standin_payload)
add_dependencies(e2e_tests ${ORVIK_MARKER_TARGETS} comctl_importer staging_watcher swap_archive)
add_dependencies(e2e_tests setup_chinese setup_many form_viewer_many setup setup_standin setup_damaged setup_nostartup setup_damaged_payload setup_nomemory setup_library_failure setup_failing_read setup_failing_image_read setup_infozip setup_slow setup_slow_damaged ${ORVIK_VERSION_SETUPS} setup_nocp form_viewer form_viewer_nocp form_viewer_hc url_recorder)
# Tests that use the shared pointer and desktop run one at a time.
add_test(NAME e2e COMMAND e2e_tests)
set_tests_properties(e2e PROPERTIES RESOURCE_LOCK desktop TIMEOUT 600)

orvik_test_exe(unit_tests tests/unit/TextTest.cpp tests/unit/FormDataTest.cpp tests/unit/WindowTest.cpp
  tests/unit/UnzipTest.cpp tests/unit/PayloadTest.cpp tests/unit/ShellTest.cpp tests/unit/FolderTest.cpp
  tests/unit/FolderTreeTest.cpp tests/unit/RecordTest.cpp tests/unit/FailureBoxTest.cpp tests/unit/TargetTest.cpp
  resources/setup.rc ${shared_rc})
target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/resources)
target_link_libraries(unit_tests PRIVATE oleacc oleaut32 advapi32)
configure_file(${CMAKE_SOURCE_DIR}/tests/entry-names.tsv ${CMAKE_BINARY_DIR}/entry-names.tsv COPYONLY)
add_test(NAME unit COMMAND unit_tests)
set_tests_properties(unit PROPERTIES RESOURCE_LOCK desktop TIMEOUT 300)

# The window at 144, 120 and 192 DPI, each in a prefix of its own at that DPI.
foreach(dpi 144 120 192)
  add_test(NAME dpi_${dpi} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dpi-test.sh ${CMAKE_BINARY_DIR} ${dpi})
  # One DPI prefix at a time: booting and starting in several at once beside the
  # e2e program left a first window unready past its deadline on a fresh clone.
  set_tests_properties(dpi_${dpi} PROPERTIES TIMEOUT 180 RESOURCE_LOCK dpi_prefix)
  set_property(TEST dpi_${dpi} PROPERTY CROSSCOMPILING_EMULATOR "")
endforeach()

# Readers that are not ours, on the archive, the shortcuts the unit tests saved and
# the stand-in browser.
add_test(NAME independent_readers COMMAND bash ${CMAKE_SOURCE_DIR}/tests/independent-readers.sh ${CMAKE_BINARY_DIR})
set_tests_properties(independent_readers PROPERTIES DEPENDS "unit;e2e" RESOURCE_LOCK desktop TIMEOUT 120)
set_property(TEST independent_readers PROPERTY CROSSCOMPILING_EMULATOR "")

# The build's check of payload archives, against the same table of names.
add_test(NAME archive_rules COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/archive-rules-test.py ${CMAKE_BINARY_DIR})
set_property(TEST archive_rules PROPERTY CROSSCOMPILING_EMULATOR "")

# The pad that puts the resource section on a 4 KiB boundary in the file.
add_test(NAME rsrc_pad COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/rsrc-pad-test.py ${CMAKE_BINARY_DIR})
set_property(TEST rsrc_pad PROPERTY CROSSCOMPILING_EMULATOR "")

# Signing a copy of the installer, and installing with it.
add_test(NAME signing COMMAND bash ${CMAKE_SOURCE_DIR}/tests/sign-test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(signing PROPERTIES DEPENDS e2e RESOURCE_LOCK desktop TIMEOUT 120)
set_property(TEST signing PROPERTY CROSSCOMPILING_EMULATOR "")

# The extraction benchmark (make bench), not a test.
add_executable(unzip_bench EXCLUDE_FROM_ALL tests/bench/UnzipBench.cpp)
target_link_libraries(unzip_bench PRIVATE orvik_runtime psapi)
target_link_options(unzip_bench PRIVATE ${ORVIK_LINK_FLAGS})
add_executable(startup_bench EXCLUDE_FROM_ALL tests/bench/StartupBench.cpp)
target_link_options(startup_bench PRIVATE ${ORVIK_LINK_FLAGS})
target_include_directories(startup_bench PRIVATE ${CMAKE_SOURCE_DIR})
add_executable(install_bench EXCLUDE_FROM_ALL tests/bench/InstallBench.cpp)
target_link_libraries(install_bench PRIVATE psapi)
target_link_options(install_bench PRIVATE ${ORVIK_LINK_FLAGS})
target_include_directories(install_bench PRIVATE ${CMAKE_SOURCE_DIR})
# The installer around the benchmark's browser-sized payload, which tools/bench.sh
# packs into payload/bench.block before it builds this.
orvik_setup_exe(setup_bench ${form_dir}/StartupWindow.form ${CMAKE_BINARY_DIR}/payload/bench.block)
set_target_properties(setup_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
# Its phase clock publishes where the time goes (base/PhaseClock.h).
target_sources(setup_bench PRIVATE tests/bench/PhaseClockShared.cpp)
# The stand-in installer with the phase clock: where its start-up's time goes.
orvik_setup_exe(setup_clocked ${form_dir}/StartupWindow.form ${CMAKE_BINARY_DIR}/payload/payload.block)
set_target_properties(setup_clocked PROPERTIES EXCLUDE_FROM_ALL TRUE)
target_sources(setup_clocked PRIVATE tests/bench/PhaseClockShared.cpp)
add_executable(bare_window WIN32 EXCLUDE_FROM_ALL tests/bench/BareWindow.cpp)
target_link_libraries(bare_window PRIVATE comctl32 ole32 shell32 gdi32 user32)
target_link_options(bare_window PRIVATE ${ORVIK_LINK_FLAGS} -s)
