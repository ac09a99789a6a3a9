# Qt, QCoro, GoogleTest and the standard library headers nearly every source file includes, parsed once per build
# instead of once per file: with the sanitizers on, parsing them is most of what compiling a test file costs. Each
# file still includes what it uses (the fuzz build, which compiles without them, would fail otherwise).

option(PEMO_PRECOMPILE_HEADERS "Precompile the common Qt, QCoro and test framework headers" ON)

set(PEMO_FLOOR_PRECOMPILED_HEADERS
    <algorithm> <chrono> <cmath> <functional> <memory> <mutex> <optional> <utility> <vector>
    <QAbstractButton> <QApplication> <QBoxLayout> <QByteArray> <QColor> <QCoreApplication> <QDateTime> <QDir> <QFile>
    <QGuiApplication> <QHash> <QImage> <QJsonArray> <QJsonDocument> <QJsonObject> <QKeyEvent> <QLabel> <QList>
    <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest> <QObject> <QPainter> <QPainterPath> <QPixmap> <QPointF>
    <QPointer> <QRectF> <QScreen> <QString> <QStringList> <QTimer> <QUrl> <QVariant> <QWidget>
    <qcoro/qcorotask.h> <qcoro/qcorosignal.h>)
set(PEMO_TEST_PRECOMPILED_HEADERS ${PEMO_FLOOR_PRECOMPILED_HEADERS}
    <QAbstractHttpServer> <QHttpServerResponder> <QProcess> <QSignalSpy> <QTemporaryDir> <QTest> <QUrlQuery>
    <gmock/gmock.h> <gtest/gtest.h>)

# pemo_use_precompiled_headers(<target> FLOOR|TEST)
# Gives <target> the floors' or the tests' precompiled headers. Each set is built once, by a target of its own with
# the flags of the targets that use it (which must match for the compiler to take it), and shared by all of them.
function(pemo_use_precompiled_headers target kind)
    if(NOT PEMO_PRECOMPILE_HEADERS)
        return()
    endif()
    string(TOLOWER ${kind} name)
    set(owner pemo_${name}_precompiled_headers)
    if(NOT TARGET ${owner})
        set(source ${CMAKE_BINARY_DIR}/${owner}.cpp)
        if(NOT EXISTS ${source})
            file(WRITE ${source} "// Builds the precompiled headers that the ${name} targets share.\n")
        endif()
        add_library(${owner} OBJECT ${source})
        # The same usage requirements, and so the same flags, as the targets that share it.
        get_target_property(links ${target} LINK_LIBRARIES)
        target_link_libraries(${owner} PRIVATE ${links})
        get_target_property(definitions ${target} COMPILE_DEFINITIONS)
        if(definitions)
            target_compile_definitions(${owner} PRIVATE ${definitions})
        endif()
        pemo_strict_warnings(${owner})
        target_precompile_headers(${owner} PRIVATE ${PEMO_${kind}_PRECOMPILED_HEADERS})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()
