/*
 * Starts the program: JUCE's macro supplies the entry point and creates the TavelinApplication.
 */
#include "TavelinApplication.h"

START_JUCE_APPLICATION (tavelin::TavelinApplication)
