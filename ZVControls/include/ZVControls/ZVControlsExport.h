/*
 * Exports marked symbols while the library is built, imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#ifdef ZVCONTROLS_BUILD
#define ZVCONTROLS_EXPORT Q_DECL_EXPORT
#else
#define ZVCONTROLS_EXPORT Q_DECL_IMPORT
#endif
