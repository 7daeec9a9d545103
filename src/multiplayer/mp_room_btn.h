#pragma once
#include "platform/scene.h"
#include "platform/ui.h"

// A button that joins one room. Clicks of a Button on the same object reach OnClick_RoomClick.
class MPRoomBtn : public engine::Component {
public:
    engine::Ref<engine::RichTextLabel> roomNameT;
    engine::Ref<engine::RichTextLabel> playersT;
    int myroomid = 0;

    void Awake() override;

    void SetRoomData(int roomID, int playersCount);
    void OnClick_RoomClick();
};
