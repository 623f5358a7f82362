#pragma once

#include <QString>

// The window's remembered choices, in morvella.conf in Morvella's configuration folder. With no
// home to keep them in, they last as long as the window.
class WindowSettings {
public:
    WindowSettings();

    bool keepLineBreaks() const;
    void setKeepLineBreaks(bool keep);

private:
    QString m_path; // empty: nowhere to remember
    bool m_keepLineBreaks = false;
};
