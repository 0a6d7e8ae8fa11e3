# The main frame's caption, toolbar tooltips and station commands.
corvane_qttest(shell_frame_station_bars SOURCES shell_frame_station_bars_test.cpp
  LINK corvane_shell)
if(TARGET shell_frame_station_bars)
  target_compile_definitions(shell_frame_station_bars PRIVATE "RESPAK_FILE=\"$<TARGET_FILE:Respak>\"")
  add_dependencies(shell_frame_station_bars Respak)
endif()

# Adding, making current and deleting stations, with drives that drivesim
# serves in the test process.
corvane_qttest(shell_frame_stations SOURCES shell_frame_stations_test.cpp
  LINK corvane_shell connections_testsupport drivesim corvane_testkit corvane_text
  LABELS peer
  TIMEOUT 120)
if(TARGET shell_frame_stations)
  target_compile_definitions(shell_frame_stations PRIVATE "RESPAK_FILE=\"$<TARGET_FILE:Respak>\"")
  add_dependencies(shell_frame_stations Respak stage_model_RK4 corvane_lang_files)
endif()

# Command handlers, enable rules and the commands registered on a new frame.
corvane_qttest(shell_frame_commands SOURCES shell_frame_commands_test.cpp
  LINK corvane_shell corvane_testkit)
if(TARGET shell_frame_commands)
  target_compile_definitions(shell_frame_commands PRIVATE "RESPAK_FILE=\"$<TARGET_FILE:Respak>\"")
  add_dependencies(shell_frame_commands Respak corvane_lang_files)
endif()

# The bottom panes and dialogs that other folders register, and the close
# order, in the running program.
corvane_qttest(shell_frame_panes SOURCES shell_frame_panes_test.cpp
  LINK corvane_shell corvane_testkit)

# The command table: every id's handler and rule, the state queries and the
# station names.
corvane_qttest(shell_frame_command_table SOURCES shell_frame_command_table_test.cpp
  LINK corvane_shell corvane_testkit corvane_text)
if(TARGET shell_frame_command_table)
  target_compile_definitions(shell_frame_command_table PRIVATE "RESPAK_FILE=\"$<TARGET_FILE:Respak>\"")
  add_dependencies(shell_frame_command_table Respak corvane_lang_files)
endif()

# Run control, the EEPROM save and the common settings against drivesim.
corvane_qttest(shell_frame_run_commands SOURCES shell_frame_run_commands_test.cpp
  LINK corvane_shell connections_testsupport drivesim corvane_testkit corvane_text
  LABELS peer
  TIMEOUT 120)
if(TARGET shell_frame_run_commands)
  target_compile_definitions(shell_frame_run_commands PRIVATE "RESPAK_FILE=\"$<TARGET_FILE:Respak>\"")
  add_dependencies(shell_frame_run_commands Respak stage_model_RK4 stage_model_TZ8 stage_model_TM6 corvane_lang_files)
endif()

# A second opinion on run control and the EEPROM save: a pymodbus server
# on 127.0.0.245 as the drive.
corvane_qttest(shell_run_commands_pymodbus_peer SOURCES shell_run_commands_pymodbus_test.cpp
  LINK corvane_shell connections_testsupport drivesim corvane_testkit corvane_text
  LABELS peer
  TIMEOUT 120)
if(TARGET shell_run_commands_pymodbus_peer)
  target_compile_definitions(shell_run_commands_pymodbus_peer PRIVATE "RESPAK_FILE=\"$<TARGET_FILE:Respak>\"")
  add_dependencies(shell_run_commands_pymodbus_peer Respak stage_model_RK4 corvane_lang_files)
endif()

# The run-time menus built from the language file.
corvane_qttest(shell_menus SOURCES shell_menus_test.cpp
  LINK corvane_shell corvane_testkit)
if(TARGET shell_menus)
  target_compile_definitions(shell_menus PRIVATE "RESPAK_FILE=\"$<TARGET_FILE:Respak>\"")
  add_dependencies(shell_menus Respak corvane_lang_files)
endif()

# The trip scan against drivesim, with the monitoring poll running.
corvane_qttest(shell_trip_scan SOURCES shell_trip_scan_test.cpp
  LINK corvane_shell connections_testsupport drivesim corvane_testkit corvane_text
  LABELS peer
  TIMEOUT 180)
if(TARGET shell_trip_scan)
  target_compile_definitions(shell_trip_scan PRIVATE "RESPAK_FILE=\"$<TARGET_FILE:Respak>\"")
  add_dependencies(shell_trip_scan Respak stage_model_RK4 corvane_lang_files)
endif()

# The trip scan, the monitoring poll and station changes on three threads.
corvane_qttest(shell_trip_scan_threads SOURCES shell_trip_scan_threads_test.cpp
  LINK corvane_shell connections_testsupport drivesim corvane_testkit corvane_text
  LABELS peer threaded
  TIMEOUT 180)
if(TARGET shell_trip_scan_threads)
  target_compile_definitions(shell_trip_scan_threads PRIVATE "RESPAK_FILE=\"$<TARGET_FILE:Respak>\"")
  add_dependencies(shell_trip_scan_threads Respak stage_model_RK4 corvane_lang_files)
endif()

# Pictures of the run-time menus and the common-settings dialog.
corvane_qttest(shell_commands_screenshots SOURCES shell_commands_screenshots.cpp
  LINK corvane_shell corvane_testkit
  LABELS gui
  ENVIRONMENT "CORVANE_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots")
if(TARGET shell_commands_screenshots)
  target_compile_definitions(shell_commands_screenshots PRIVATE "RESPAK_FILE=\"$<TARGET_FILE:Respak>\"")
  add_dependencies(shell_commands_screenshots Respak corvane_lang_files)
endif()

# The report commands: the report source of each explorer node, their enable
# rule and the report window that OnReport shows.
corvane_qttest(shell_frame_report SOURCES shell_frame_report_test.cpp
  LINK corvane_shell corvane_testkit)
if(TARGET shell_frame_report)
  target_compile_definitions(shell_frame_report PRIVATE "RESPAK_FILE=\"$<TARGET_FILE:Respak>\"")
  add_dependencies(shell_frame_report Respak corvane_lang_files)
endif()
