#include "MainWindow.h"

namespace tavelin
{

MainWindow::MainWindow (const juce::String& title)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    centreWithSize (420, 640);
    setVisible (true);
}

void MainWindow::bringToFront()
{
    if (isMinimised())
        setMinimised (false);
    setVisible (true);
    toFront (true);
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

} // namespace tavelin
