#pragma once

#include <QString>

// The n-th dot-separated field of text (n counted from 1), or the empty text
// when text has fewer than n fields.
QString GetDotField(const QString& text, int n);
