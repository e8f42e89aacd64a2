# The XML writer and data packet: no widgets, so tessaly-cli has them too.
target_sources(tessaly_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/MVDataPacket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MVXMLUtils.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XMLNames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResultFormats.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResultOutput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResultStreamWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StatementExport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExportSummary.cpp)
# The export dialog and the handler behind the result frame's Export command.
target_sources(tessaly_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ExportFM.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExportProgressFM.cpp)
