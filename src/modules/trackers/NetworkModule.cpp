#include "modules/trackers/NetworkModule.h"

#include "modules/framework/drawing/KeyState.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/trackers/NetworkDatagrams.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace strumvex
{
namespace
{
constexpr int kMaxTyped = 15;
} // namespace

std::string NetworkModule::OutputSelector::GetItemName (int i)
{
    static const char* const names[] { "AUDIO+MIDI", "USER INTERFACE (not working yet)" };
    return i >= 0 && i < 2 ? names[i] : "?";
}

std::string NetworkModule::DestinationSelector::GetItemName (int i)
{
    static const char* const names[] { "PLUGIN ON THE SAME COMPUTER", "CABLED LAN (WIFI is too slow)",
                                       "KELT SERVER (not working yet)" };
    return i >= 0 && i < 3 ? names[i] : "?";
}

void NetworkModule::DestinationSelector::DoAction (int index)
{
    module.destinationIndex.store (index);
    if (index == 0)
        module.SetChosenDestination ("127.0.0.1");
    else if (index == 1)
        module.SetChosenDestination (module.typedAddress);
}

NetworkModule::NetworkModule (ModuleAPI& moduleApi, int localPort, int remote)
    : OstinelModule (moduleApi, kindOther), remotePort (remote), chosenAddress (ParseDottedQuad ("127.0.0.1"))
{
    if (! socket.bindToPort (localPort))
    {
        api->Log ("Farvane: UDP port " + std::to_string (localPort) + " is taken, sending from another port", true);
        socket.bindToPort (0);
    }
    outputTexture = api->CreateTexture (1);
    destinationTexture = api->CreateTexture (1);
    addressTexture = api->CreateTexture (1);
    panelTexture = api->CreateTexture (1);
}

NetworkModule::~NetworkModule() = default;

uint32_t NetworkModule::ParseDottedQuad (const std::string& text)
{
    uint32_t address = 0;
    int parts = 0, digits = 0, value = 0;
    for (size_t i = 0; i <= text.size(); ++i)
    {
        const char c = i < text.size() ? text[i] : '.';
        if (c >= '0' && c <= '9')
        {
            value = value * 10 + (c - '0');
            if (++digits > 3 || value > 255)
                return 0;
        }
        else if (c == '.' && digits > 0 && parts < 4)
        {
            address = (address << 8) | (uint32_t) value;
            ++parts;
            digits = value = 0;
        }
        else
            return 0;
    }
    return parts == 4 ? address : 0;
}

void NetworkModule::SetChosenDestination (const std::string& text)
{
    chosenDestination = text;
    chosenAddress.store (ParseDottedQuad (text));
}

void NetworkModule::TypeKey (int key)
{
    const size_t before = typedAddress.size();
    if (key == 8)
    {
        if (! typedAddress.empty())
            typedAddress.pop_back();
    }
    else if (key == '.')
    {
        if (typedAddress.size() < kMaxTyped && (typedAddress.empty() || typedAddress.back() != '.'))
            typedAddress.push_back ('.');
    }
    else if (key >= '0' && key <= '9')
    {
        if (typedAddress.size() < kMaxTyped)
            typedAddress.push_back ((char) key);
    }
    if (typedAddress.size() != before)
        drawAddress();
}

void NetworkModule::drawAddress()
{
    if (addressTexture == nullptr)
        return;
    addressTexture->Clear();
    addressTexture->DrawLabelBox (typedAddress.c_str(), Style().backgroundColor, 1, Style(), true, 1.0f);
}

void NetworkModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    const Canvas2::Style& style = Style();
    if (faceTexture != nullptr)
        faceTexture->DrawText ("BEAM", { 0.0f, 0.5f, 1.0f, 0.5f }, style.labelColor, 1, 2);
    if (titleTexture != nullptr)
        titleTexture->DrawText ("TO", { 0.0f, 0.05f, 1.0f, 0.2f }, style.labelColor, 1, 1);
    if (panelTexture != nullptr)
    {
        panelTexture->Clear();
        panelTexture->DrawLabelBox ("Experimental: sends notes and audio over the local network, unencrypted.",
                                    style.backgroundColor, 1, style, true, 0.6f);
    }
    drawAddress();
}

void NetworkModule::DrawWithKeys (const Sprite& sprite, MouseState& mouse, KeyState& keys, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    const Canvas2::Style& style = Style();
    outputSelector.DrawSelector (*api, api->MakeSprite (sprite, { 0.0f, 0.22f, 1.0f, 0.11f }, 0.0f), outputTexture, mouse,
                                 style, -1);
    destinationSelector.DrawSelector (*api, api->MakeSprite (sprite, { 0.0f, 0.36f, 1.0f, 0.11f }, 0.0f),
                                      destinationTexture, mouse, style, -1);
    api->DrawSprite (sprite, panelTexture, { 0.0f, 0.08f, 1.0f, 0.12f }, 0.0f);
    if (destinationIndex.load() <= 0)
        return;
    const Sprite field = api->MakeSprite (sprite, { 0.1f, 0.50f, 0.8f, 0.09f }, 0.0f);
    api->DrawSprite (field, addressTexture, 0.0f, mouse.Over (field) ? 1.0f : 0.0f);
    if (mouse.Over (field))
    {
        for (const auto& press : keys.presses)
            TypeKey (press.keyCode);
    }
    else if (chosenDestination != typedAddress)
        SetChosenDestination (typedAddress);
}

void NetworkModule::ObserveFrame (OstinelFrame*)
{
    currentAddress.store (chosenAddress.load());
}

void NetworkModule::send (const uint8_t* bytes, int length, uint32_t address)
{
    const int handle = socket.getRawSocketHandle();
    if (length <= 0 || handle < 0)
        return;
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons ((uint16_t) remotePort);
    to.sin_addr.s_addr = htonl (address);
    // Never waits: a datagram the socket cannot take at once is dropped, as UDP may drop it anyway.
    (void) ::sendto (handle, bytes, (size_t) length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*> (&to), sizeof (to));
}

OstinelFrame* NetworkModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    const uint32_t address = currentAddress.load();
    const int32_t counter = blockCounter.load();
    if (address != 0)
    {
        static const OstinelFrame empty;
        const auto now = (uint32_t) (juce::Time::currentTimeMillis() & 0xffffffff);
        send (buffer, datagram::EncodeNoteDatagram (frame != nullptr ? *frame : empty, now, buffer, (int) sizeof (buffer)), address);
        send (buffer, datagram::EncodeAudioDatagram (bus, counter, buffer, (int) sizeof (buffer)), address);
    }
    blockCounter.store (counter + 1);
    return frame;
}
} // namespace strumvex
