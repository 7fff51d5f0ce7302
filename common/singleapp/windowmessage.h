#pragma once

// The id of the message named WINDOW_MESSAGE_NAME, through which one controller
// instance passes a word index (or a text) to another. Registered on first use.
unsigned int windowMessageId();
