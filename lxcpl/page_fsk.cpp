// The Full Screen Keyboard page of the settings sheet: skins, fonts, sounds, orientation, the button.
