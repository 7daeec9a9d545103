#pragma once
#include <memory>
#include <string>

#include "platform/scene.h"

namespace engine {

struct AudioClip {
    std::string name;
    float length = 0;  // seconds; 0 plays until stopped
};

struct AudioState {
    float volume = 1;
    bool pause = false;
};

class AudioListener : public Component {
public:
    static AudioState& state();
    static float volume() { return state().volume; }
    static void SetVolume(float value) { state().volume = value; }
    static bool pause() { return state().pause; }
    static void SetPause(bool value) { state().pause = value; }
};

class AudioSource : public Component {
public:
    std::shared_ptr<AudioClip> clip;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool playOnAwake = false;

    void Play();
    void PlayOneShot(std::shared_ptr<AudioClip> oneShot, float volumeScale = 1);
    void Stop() { playing = false; }
    // A clip of known length stops by itself once its length has passed in real time.
    bool isPlaying() const;
    int playCount() const { return plays; }

    void Awake() override;

private:
    bool playing = false;
    double startedAt = 0;
    int plays = 0;
};

}  // namespace engine
