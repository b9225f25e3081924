import QtQuick

Rectangle {
    color: "#28282a"
    Text {
        anchors.centerIn: parent
        text: "Kadenzo · 控制台"
        color: "white"
        font.pixelSize: 17
    }
}
