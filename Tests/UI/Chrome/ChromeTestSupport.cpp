/*
 * Catches repaints by standing in for the component's cached image, which JUCE tells about every
 * invalidated area, and builds mouse events by hand so that a handler can be called without a real
 * mouse.
 */
#include "ChromeTestSupport.h"

namespace tavelin::test
{

class RepaintRecorder::Image : public juce::CachedComponentImage
{
public:
    Image (RepaintRecorder& r) : recorder (r) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        recorder.recorded.push_back (recorder.target.getLocalBounds());
        return false; // nothing further up needs to know
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        recorder.recorded.push_back (area);
        return false;
    }
    void releaseResources() override {}

private:
    RepaintRecorder& recorder;
};

RepaintRecorder::RepaintRecorder (juce::Component& component) : target (component)
{
    target.setVisible (true);
    target.setCachedComponentImage (new Image (*this));
    // Showing the component may itself have asked for a repaint, so the record starts empty here.
    recorded.clear();
}

RepaintRecorder::~RepaintRecorder()
{
    // The component owns the Image, so this deletes it while the recorder it refers to still
    // exists.
    target.setCachedComponentImage (nullptr);
}

juce::MouseEvent mouseEventAt (juce::Component& component, int x, int y, bool dragged, int clicks,
                               juce::Point<int> downAt)
{
    const juce::Point<float> p ((float) x, (float) y);
    // A negative downAt.x, the default, means that the button went down at (x, y) itself.
    const auto down = downAt.x < 0 ? p : downAt.toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                             &component, now, down, now, clicks, dragged);
}

} // namespace tavelin::test
