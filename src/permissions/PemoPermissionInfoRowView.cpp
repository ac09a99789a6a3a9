/*
 * Builds the plain row by passing the host app on to the base class.
 */
#include "permissions/PemoPermissionInfoRowView.h"

PemoPermissionInfoRowView::PemoPermissionInfoRowView(PemoPermissionHostApp hostApp, QWidget *parent)
    : PemoPermissionRowView(std::move(hostApp), parent)
{
}
