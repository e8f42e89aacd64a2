# The file writers of grid exports; no widgets, so tessaly-cli has them too.
target_sources(tessaly_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ExportBIF.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExportCompoundFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExportCSV.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExportGrid.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExportHTML.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExportRTF.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExportStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExportText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExportXLS.cpp)
