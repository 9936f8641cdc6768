/* zelstat-players.js: the player pages of the game history, by the names the ranking pages show, for zelstat.js: name: [page, place on Most games played, place on Most wins], 0 for none. */
var zelstatPlayers = {
"Ann": ["players/1-ann.htm", 0, 0],
"Bob": ["players/2-bob.htm", 0, 0],
"Cid": ["players/3-cid.htm", 0, 0],
"Dee": ["players/4-dee.htm", 0, 0]
};
