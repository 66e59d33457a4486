import QtQuick
import QtQuick.Controls

// A page's vertical scroll bar that stays on screen while there is more to scroll to, so a reader
// sees that the page goes on below the window's edge. (Its size is 0 until the page is laid out:
// not a reason to show it.)
ScrollBar {
    objectName: "scrollCue"
    policy: size > 0 && size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
}
