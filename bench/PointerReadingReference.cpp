// A reference for bench/pemo-turn's moving mouse: a Qt program that reads the pointer exactly as pemo's buddy does
// (its pointer sampler over the X pointer, movement announced, then read once per frame while it moves) and draws
// nothing. What pemo costs beyond it is the drawing; what it costs itself is what reading the pointer 60 times a
// second costs a Qt program on the machine at hand. Runs until terminated.

#include "core/Scheduler.h"
#include "overlay/PointerSampler.h"
#include "platform/linux/QCursorPointerLocation.h"

#include <QApplication>
#include <QObject>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QCursorPointerLocation pointer;
    PointerSampler sampler(pointer, Scheduler::system());
    QObject listener;
    sampler.subscribe(&listener, [](const QPointF &) {});
    return application.exec();
}
