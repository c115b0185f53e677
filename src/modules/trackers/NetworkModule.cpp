/*
 * Runs the sending end of the link and draws its face. connect opens the socket that the
 * preferences allow, or leaves in silentBecause the text the panel shows instead. A destination
 * moves in steps: a selector or the typed field sets chosenAddress, ObserveFrame copies it to
 * currentAddress, and Process reads that once per block. Process then encodes the notes and the
 * audio one after the other into the same buffer, so each must be sent before the next is written.
 */
#include "modules/trackers/NetworkModule.h"

#include "modules/framework/drawing/KeyState.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/trackers/NetworkDatagrams.h"
#include "modules/trackers/NetworkSettings.h"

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
    // The index also tells DrawWithKeys whether to show the address field, which entry 0 does
    // without. Choosing entry 0 leaves typedAddress alone, so going back to entry 1 picks up the
    // same address again.
    module.destinationIndex.store (index);
    if (index == 0)
        module.SetChosenDestination ("127.0.0.1");
    else if (index == 1)
        module.SetChosenDestination (module.typedAddress);
}

NetworkModule::NetworkModule (ModuleAPI& moduleApi, int local, int remote)
    : OstinelModule (moduleApi, kindOther), localPort (local), remotePort (remote),
      chosenAddress (ParseDottedQuad ("127.0.0.1"))
{
    // The textures come before connect, which draws its outcome into panelTexture. currentAddress
    // is still 0 here, so Process sends nothing until the first ObserveFrame has copied the chosen
    // address.
    outputTexture = api->CreateTexture (1);
    destinationTexture = api->CreateTexture (1);
    addressTexture = api->CreateTexture (1);
    panelTexture = api->CreateTexture (1);
    connect();
}

NetworkModule::~NetworkModule() = default;

bool NetworkModule::connect()
{
    const NetworkSettings settings = NetworkSettings::Read (*api);
    std::string why;
    bool open = settings.Open (socket, localPort, why);
    // A second try makes sense only when the preferences themselves are in order: a problem found
    // in them would refuse any port alike. Port 0 lets the system pick a free one, and a second
    // failure replaces the reason in why.
    if (! open && settings.problem.empty())
    {
        // Another local port still sends, but a receiver takes datagrams from port 2117 alone.
        api->Log ("Farvane: " + why + ", sending from another port, which a receiver does not take datagrams from", true);
        open = settings.Open (socket, 0, why);
    }
    // clang-format off
    silentBecause = open ? "" : settings.enabled ? "NOT CONNECTED!" : "NETWORKING DISABLED";
    // clang-format on
    if (! open)
        api->Log ("Farvane: not sending: " + why, true);
    drawPanel();
    return open;
}

bool NetworkModule::Reconnect()
{
    // An open socket is kept and counts as success without reading the preferences again, so a
    // changed interface takes effect only once the socket is closed.
    return ReopenUnlessStopped (stopped, socket, [this] { return connect(); });
}

bool NetworkModule::Stop()
{
    const bool was = OstinelModule::Stop();
    socket.Close();
    return was;
}

uint32_t NetworkModule::ParseDottedQuad (const std::string& text)
{
    uint32_t address = 0;
    return UdpSocket::ParseAddress (text, address) ? address : 0;
}

void NetworkModule::SetChosenDestination (const std::string& text)
{
    // The text stays on the interface thread, where DrawWithKeys compares it with the typed one;
    // only the parsed word is meant for the audio thread.
    chosenDestination = text;
    chosenAddress.store (ParseDottedQuad (text));
}

void NetworkModule::TypeKey (int key)
{
    // Each accepted key changes the length by exactly one, so comparing lengths is enough to know
    // whether to redraw. Only the length and doubled dots are checked here; "1.2" may stand in the
    // field, and ParseDottedQuad decides whether it is an address.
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

void NetworkModule::drawPanel()
{
    if (panelTexture == nullptr)
        return;
    panelTexture->Clear();
    panelTexture->DrawLabelBox (silentBecause.empty() ? "Experimental: sends notes and audio over the local network, unencrypted."
                                                      : silentBecause.c_str(),
                                Style().backgroundColor, 1, Style(), true, silentBecause.empty() ? 0.6f : 1.0f);
}

void NetworkModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    const Canvas2::Style& style = Style();
    if (faceTexture != nullptr)
        faceTexture->DrawText ("BEAM", { 0.0f, 0.5f, 1.0f, 0.5f }, style.labelColor, 1, 2);
    if (titleTexture != nullptr)
        titleTexture->DrawText ("TO", { 0.8f, 0.05f, 0.18f, 0.2f }, style.labelColor, 1, 1); // right of the centred title
    drawPanel();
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
    const Sprite panel = api->MakeSprite (sprite, { 0.0f, 0.08f, 1.0f, 0.12f }, 0.0f);
    api->DrawSprite (panel, panelTexture, 0.0f, 0.0f);
    // A silent sender: a click on the panel tries again with the preferences as they are now.
    if (! silentBecause.empty() && ! stopped.load() && mouse.Over (panel) && mouse.Click())
        Reconnect();
    if (destinationIndex.load() <= 0)
        return;
    const Sprite field = api->MakeSprite (sprite, { 0.1f, 0.50f, 0.8f, 0.09f }, 0.0f);
    api->DrawSprite (field, addressTexture, 0.0f, mouse.Over (field) ? 1.0f : 0.0f);
    // Keys go to the field while the pointer is over it, and the text becomes the destination only
    // after the pointer has left. Half-typed addresses are therefore never sent to, and the
    // comparison avoids parsing the same text on each draw.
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
    // The only place that changes currentAddress, so a new destination takes effect between
    // blocks.
    currentAddress.store (chosenAddress.load());
}

OstinelFrame* NetworkModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    // Read once, so both datagrams of a block go to the same address even if the destination
    // changes meanwhile.
    const uint32_t address = currentAddress.load();
    const int32_t counter = blockCounter.load();
    // Never waits: a datagram the socket cannot take at once is dropped, as UDP may drop it anyway.
    if (address != 0 && socket.BeginUse())
    {
        // Stands in when the block has no frame, so that a note datagram still goes out beside the
        // audio.
        static const OstinelFrame empty;
        const auto now = (uint32_t) (juce::Time::currentTimeMillis() & 0xffffffff);
        socket.Send (buffer, datagram::EncodeNoteDatagram (frame != nullptr ? *frame : empty, now, buffer, (int) sizeof (buffer)),
                     address, remotePort);
        socket.Send (buffer, datagram::EncodeAudioDatagram (bus, counter, buffer, (int) sizeof (buffer)), address, remotePort);
        socket.EndUse();
    }
    // Advances whether or not anything was sent, so it numbers blocks rather than datagrams.
    // Process is its only writer, which is why a separate load and store are enough.
    blockCounter.store (counter + 1);
    return frame;
}
} // namespace strumvex
