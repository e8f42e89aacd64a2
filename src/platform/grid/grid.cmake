target_sources(tessaly_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DBGrid.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GridCellDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GridFindDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GridHeader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GridModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GridPrinter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GridPrintPreview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GridSearch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RowSorter.cpp)
