import QtQuick

// The root view. Screens arrive with their issues; for now an empty dark page.
Rectangle {
    id: root
    objectName: "rootView"
    color: "#0E1117"
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
}
