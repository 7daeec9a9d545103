/*
 * Opens an SDL window with an OpenGL context, feeds its input to a world and draws that world with
 * the Dear ImGui interface on top. A visible window draws to its own back buffer and a hidden one
 * to an off-screen target, and both share the same drawing and read-back path. Each frame the eye
 * and projection are worked out from the world, the scene is drawn, and the interface follows
 * using the same matrices. Present then shows the result, so pixels have to be read before it.
 */
#include "render/window.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "engine/world.h"
#include "render/draw_list.h"
#include "render/follow.h"
#include "render/gl.h"
#include "render/scene_renderer.h"
#include "render/ui_drawer.h"
#include "render/ui_font.h"

namespace render {

// Owns the SDL, OpenGL and ImGui handles. Zero, null or false means not created yet, which lets
// the destructor clean up after Open has stopped at any step.
struct Window::Native {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    ImGuiContext* imgui = nullptr;
    bool imguiSdl = false, imguiGl = false;
    unsigned framebuffer = 0, colour = 0, depth = 0;  // the off-screen target of a hidden window

    ~Native() {
        // The order matters: OpenGL objects and the ImGui backends go while the context still
        // exists, then the ImGui context, the OpenGL context, the window and finally SDL itself.
        if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
        if (colour) glDeleteRenderbuffers(1, &colour);
        if (depth) glDeleteRenderbuffers(1, &depth);
        if (imguiGl) ImGui_ImplOpenGL3_Shutdown();
        if (imguiSdl) ImGui_ImplSDL2_Shutdown();
        if (imgui) ImGui::DestroyContext(imgui);
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();  // also lets go of what SDL's start took (its D-Bus connection)
    }
};

// A variable that is set but empty counts as not set.
bool DisplayNamed() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

namespace {

// Only the named displays: SDL would otherwise fall back to another driver (off-screen, the console) when
// the named one is not there. A driver the user names in SDL_VIDEODRIVER still wins.
int StartVideo() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string drivers;
    if (wayland && *wayland) drivers = "wayland";
    // With both displays named the list is "wayland,x11", so Wayland is tried first.
    if (x11 && *x11) drivers += drivers.empty() ? "x11" : ",x11";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    return SDL_InitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

// Every failure fills in the error and returns null; the partly built window is then destroyed on
// the way out.
std::unique_ptr<Window> Window::Open(const WindowOptions& options, std::string& error) {
    if (!DisplayNamed()) {
        error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return nullptr;
    }
    std::unique_ptr<Window> window(new Window());
    window->native = std::make_unique<Native>();
    Native& native = *window->native;
    if (StartVideo() != 0) {
        error = std::string("cannot start the video: ") + SDL_GetError();
        return nullptr;
    }
    // SDL reads these attributes when it creates the window and the context, so they have to be
    // set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_RESIZABLE;
    native.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                     options.height, flags);
    if (!native.window) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    native.context = SDL_GL_CreateContext(native.window);
    if (!native.context) {
        error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
        return nullptr;
    }
    SDL_GL_MakeCurrent(native.window, native.context);
    // The swap interval applies to the current context, so this follows MakeCurrent. A hidden
    // window never waits for the screen.
    SDL_GL_SetSwapInterval(options.vsync && !options.hidden ? 1 : 0);

    window->hidden = options.hidden;
    if (options.hidden) {
        // An unmapped window owns no pixels; draw into a target of the asked size instead.
        window->pixelsWide = options.width;
        window->pixelsHigh = options.height;
        glGenFramebuffers(1, &native.framebuffer);
        glGenRenderbuffers(1, &native.colour);
        glGenRenderbuffers(1, &native.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, native.colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, options.width, options.height);
        glBindRenderbuffer(GL_RENDERBUFFER, native.depth);
        // Depth and stencil share one buffer, which is why it is attached below at the combined
        // attachment point.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, options.width, options.height);
        glBindFramebuffer(GL_FRAMEBUFFER, native.framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, native.colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, native.depth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            error = "cannot make an off-screen target of " + std::to_string(options.width) + "x" +
                    std::to_string(options.height);
            return nullptr;
        }
    } else {
        // On a high-DPI screen the drawable can have more pixels than the size asked for, so the
        // real size is queried.
        window->Resize();
    }

    IMGUI_CHECKVERSION();
    native.imgui = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini left in the working folder
    ImGui::StyleColorsDark();
    LoadInterfaceFont();
    // Each backend's result is kept separately, so that only those that started are shut down.
    native.imguiSdl = ImGui_ImplSDL2_InitForOpenGL(native.window, native.context);
    native.imguiGl = ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!native.imguiSdl || !native.imguiGl) {
        error = "cannot start Dear ImGui on this window";
        return nullptr;
    }
    // The renderer is made last, with the context current; an exception from its constructor
    // becomes an error text and a null result like the other failures.
    try {
        window->renderer = std::make_unique<SceneRenderer>();
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    return window;
}

Window::~Window() {
    // The renderer is destroyed before the context it was created in, and that context is made
    // current first because another window's may be.
    if (native && native->context) SDL_GL_MakeCurrent(native->window, native->context);
    renderer.reset();
    native.reset();
}

void Window::Resize() {
    if (hidden) return;
    SDL_GL_GetDrawableSize(native->window, &pixelsWide, &pixelsHigh);
}

// Empties the whole event queue even after a quit request, and returns false if there was one.
bool Window::HandleEvents(engine::World& world) {
    bool open = true;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // ImGui sees every event, whether or not the game also reacts to it.
        ImGui_ImplSDL2_ProcessEvent(&event);
        switch (event.type) {
            case SDL_QUIT:
                open = false;
                break;
            case SDL_KEYDOWN:
                keyboard.KeyDown(event.key.keysym.sym, world.input());
                break;
            case SDL_KEYUP:
                keyboard.KeyUp(event.key.keysym.sym, world.input());
                break;
            case SDL_MOUSEMOTION:
                // The engine's mouse axes count a tenth per pixel, up positive.
                world.input().MoveMouse(0.1f * static_cast<float>(event.motion.xrel),
                                        -0.1f * static_cast<float>(event.motion.yrel));
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                // A click on the UI is the UI's; one on the world is the game's Mouse0.
                if (event.button.button == SDL_BUTTON_LEFT) {
                    if (event.type == SDL_MOUSEBUTTONUP) {
                        // A release is passed on even over the UI; otherwise a press begun on the
                        // world and let go over a button would leave Mouse0 held.
                        world.input().ReleaseKey(engine::KeyCode::Mouse0);
                    } else if (!ImGui::GetIO().WantCaptureMouse) {
                        world.input().PressKey(engine::KeyCode::Mouse0);
                    }
                }
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    // Key releases go to another window once focus is lost, so held keys are let
                    // go here.
                    keyboard.ReleaseAll(world.input());
                    world.SetApplicationFocus(false);
                } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                    world.SetApplicationFocus(true);
                } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    Resize();
                }
                break;
            default:
                break;
        }
    }
    return open;
}

// Each world has its own chase camera, created on first use, so worlds drawn in turn do not pull
// one camera back and forth.
void Window::Follow(engine::World& world, float dt) { FollowLocalCar(world, chases[&world], dt); }

// The scene's main camera comes first, then a chase camera that is already following, then a fixed
// viewpoint. The world is made current because the main camera is looked up without naming a
// world.
CameraPose Window::Eye(engine::World& world) const {
    world.MakeCurrent();
    if (const engine::Camera* camera = engine::Camera::main()) {
        return {camera->transform().position(), camera->transform().rotation()};
    }
    // Looks up without inserting, so asking for the eye never creates a chase camera.
    const auto chase = chases.find(&world);
    if (chase != chases.end() && chase->second.following()) return chase->second.pose();
    // A scene without a camera or a car is looked at from a little above and behind its origin.
    return {{0, 12, -25}, engine::LookRotation(engine::Vector3{0, -12, 25})};
}

glm::mat4 Window::Projection(engine::World& world) const {
    world.MakeCurrent();
    // A height of zero counts as one pixel, which avoids dividing by zero.
    const float aspect = static_cast<float>(pixelsWide) / static_cast<float>(std::max(pixelsHigh, 1));
    const engine::Camera* camera = engine::Camera::main();
    // Without a main camera, a default-constructed one supplies the field of view and clip planes.
    const engine::Camera standard;
    return ProjectionMatrix(camera ? *camera : standard, aspect);
}

// Tells whether a point is near enough, in front of the eye and well inside the picture. Objects
// standing in between are not considered.
bool Window::Sees(engine::World& world, engine::Vector3 point, float within) const {
    const CameraPose eye = Eye(world);
    if (glm::distance(eye.position, point) > within) return false;
    const glm::vec4 clip = Projection(world) * ViewMatrix(eye) * glm::vec4(point, 1);
    // Points behind the eye have a negative w, and dividing by it would mirror them onto the
    // screen.
    if (clip.w <= 0) return false;
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    // The limit leaves a margin at each edge: on a picture 1280 pixels wide, x has to lie between
    // 128 and 1152.
    return std::abs(ndc.x) < 0.8f && std::abs(ndc.y) < 0.8f;
}

void Window::Draw(engine::World& world) {
    world.MakeCurrent();
    SDL_GL_MakeCurrent(native->window, native->context);
    // The framebuffer is 0 for a visible window, which is OpenGL's name for the window's own
    // buffer.
    glBindFramebuffer(GL_FRAMEBUFFER, native->framebuffer);

    Frame frame;
    frame.width = pixelsWide;
    frame.height = pixelsHigh;
    const CameraPose eye = Eye(world);
    frame.projection = Projection(world);
    frame.view = ViewMatrix(eye);
    frame.eye = eye.position;
    frame.atmosphere = world.render();
    renderer->Draw(CollectDrawItems(world), frame);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // The SDL backend has just filled in the size of the hidden window; this replaces it with the
    // off-screen target's size. It must happen before ImGui::NewFrame, which uses it.
    if (hidden) {
        io.DisplaySize = ImVec2(static_cast<float>(pixelsWide), static_cast<float>(pixelsHigh));
        io.DisplayFramebufferScale = ImVec2(1, 1);
    }
    ImGui::NewFrame();
    ScreenView screen;
    // The same matrices as the scene's, so canvases that float over objects line up with them.
    screen.viewProjection = frame.projection * frame.view;
    // This is ImGui's display size, which can be smaller than the pixel size on a high-DPI screen.
    screen.width = io.DisplaySize.x;
    screen.height = io.DisplaySize.y;
    DrawInterface(world, screen);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// Draws the same world three times without advancing or presenting it, so what ImGui carries over
// from one frame to the next can settle before the last one.
void Window::DrawSettled(engine::World& world) {
    for (int i = 0; i < 3; ++i) Draw(world);
}

void Window::Present() {
    // A hidden window has nothing to show; its picture stays in the off-screen target.
    if (!hidden) SDL_GL_SwapWindow(native->window);
}

// Returns four bytes per pixel, RGBA, with the top row first. Call it after Draw and before
// Present, since a swap leaves the back buffer's contents undefined.
std::vector<unsigned char> Window::ReadPixels() const {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(pixelsWide) * static_cast<std::size_t>(pixelsHigh) * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, native->framebuffer);
    glReadBuffer(hidden ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, pixelsWide, pixelsHigh, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL counts rows from the bottom; images from the top.
    const std::size_t row = static_cast<std::size_t>(pixelsWide) * 4;
    // Swaps rows in pairs from the outside in: with 5 rows, 0 trades with 4 and 1 with 3, while
    // the middle one stays.
    for (int y = 0; y < pixelsHigh / 2; ++y) {
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(y * row),
                         pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                         pixels.begin() + static_cast<std::ptrdiff_t>((pixelsHigh - 1 - y) * row));
    }
    return pixels;
}

}  // namespace render
