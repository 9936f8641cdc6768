/* zelstat.js: the ranking pages' script, for the example templates.
 *
 * It adds what a browser with JavaScript can do on top of the table zelstat
 * writes: the heading and the active tab of the ranking the page shows,
 * place numbers in which equal keys share a place, sortable columns, a
 * player search, and a hint when the table is wider than the screen.
 * Without it the page shows the same table in ranking order; the script
 * never changes a cell's text (a name may become a link, see below).
 *
 * Both pages share one header, so the script tells them apart by the file
 * name (zelstat.htm ranks by games played, zelstat2.htm by wins) and, on a
 * page served under another name, by which column the rows are ordered by.
 *
 * Beside the pages of a directory made with zelstat --init, zelstat writes
 * zelstat-status.json after every run. When the last run failed, or none
 * has ended for a day, the script says so in a line below the update stamp;
 * when all is well, when the file is not there or cannot be fetched (a page
 * opened from the disk), it shows nothing.
 *
 * In a directory with the game history (history=on), zelstat also writes
 * the history's pages and zelstat-players.js, the index of the player
 * pages (name: [page, place on Most games played, place on Most wins]).
 * Where the index is there, the script turns each name of a ranking table
 * into a link to the player's page (the cell's text stays as it is), shows
 * the navigation's links to the history's pages (hidden in the template,
 * so that a directory without the history links to no missing page) and,
 * on a player page, his places on the two rankings. The history's pages
 * (whose root element says data-page="history") are complete without the
 * script; it only adds those places there.
 *
 * Keep this file in ASCII: the pages declare windows-1252, and a script is
 * read in the page's encoding.
 */
(function () {
  "use strict";

  var NAME = 0;
  // Where this script stands: the pages beside it, and the history's index.
  var HERE = document.currentScript && document.currentScript.src ?
    document.currentScript.src.replace(/[^\/]*$/, "") : "";
  var INDEX_FILE = "zelstat-players.js";
  var RANKINGS = {
    games: {
      column: 1,
      heading: "Most games played",
      rule: "players with at least 10 games won or lost (a draw counts as neither)",
      empty: "Nobody is listed yet: a player is listed here once he has won or lost 10 games."
    },
    wins: {
      column: 3,
      heading: "Most wins",
      rule: "players with at least 10 wins",
      empty: "Nobody is listed yet: a player is listed here once he has won 10 games."
    }
  };

  // "games", "wins" or null, from the page's file name.
  function rankingOfFile() {
    var file = location.pathname.split("/").pop().toLowerCase();
    if (file === "zelstat.htm") return "games";
    if (file === "zelstat2.htm") return "wins";
    return null;
  }

  // The number zelstat reads from a cell's text: what parseFloat takes,
  // and 0 for a text that holds none.
  function numberOf(text) {
    var value = parseFloat(text.replace(/\s+/g, ""));
    return isNaN(value) ? 0 : value;
  }

  // A name as the search and the sort compare it: letter case and accents
  // left out.
  function folded(text) {
    var plain = text.normalize ? text.normalize("NFD").replace(/[\u0300-\u036f]/g, "") : text;
    return plain.toLowerCase();
  }

  function isOrderedBy(entries, column) {
    for (var i = 1; i < entries.length; i++)
      if (entries[i].values[column] > entries[i - 1].values[column]) return false;
    return true;
  }

  // The ranking a page shows when its file name does not tell: the key
  // column its rows are ordered by, if only one of the two is.
  function rankingOfRows(entries) {
    var games = isOrderedBy(entries, RANKINGS.games.column);
    var wins = isOrderedBy(entries, RANKINGS.wins.column);
    if (games && !wins) return "games";
    if (wins && !games) return "wins";
    return null;
  }

  function showRanking(which, rows) {
    var ranking = RANKINGS[which];
    var heading = document.getElementById("zelstat-heading");
    if (heading) heading.textContent = ranking.heading;
    document.title = ranking.heading + " \u2013 " + document.title;
    var tabs = document.querySelectorAll("[data-ranking]");
    for (var i = 0; i < tabs.length; i++) {
      if (tabs[i].getAttribute("data-ranking") === which)
        tabs[i].setAttribute("aria-current", "page");
      else
        tabs[i].removeAttribute("aria-current");
    }
    var empty = document.getElementById("zelstat-empty");
    if (empty && rows === 0) empty.textContent = ranking.empty;
    // The listing rule of this page, and how many it lists of how many.
    var rule = document.getElementById("zelstat-rule");
    var total = document.getElementById("zelstat-total");
    if (rule && total) {
      rule.textContent = "Listed here: " + ranking.rule + ". " + rows + " of " +
        total.textContent.trim() + " players " + (rows === 1 ? "is" : "are") + " listed.";
    }
  }

  // Places in page order: a player whose key equals the one above him
  // shares that player's place (1, 2, 2, 4). The place stands on the name
  // cell, where the page's style shows it in front of the name. zelstat
  // export gives the same places (the program's pages/places.h restates
  // this rule and numberOf): a change here is a change there.
  function numberPlaces(entries, column) {
    var places = [];
    for (var i = 0; i < entries.length; i++) {
      var tied = i > 0 && entries[i].values[column] === entries[i - 1].values[column];
      places.push(tied ? places[i - 1] : i + 1);
    }
    for (var k = 0; k < entries.length; k++) {
      var cell = entries[k].row.cells[NAME];
      cell.setAttribute("data-rank", String(places[k]));
      if ((k > 0 && places[k - 1] === places[k]) ||
          (k + 1 < places.length && places[k + 1] === places[k])) {
        cell.setAttribute("data-tied", "");
        cell.title = "Shares place " + places[k];
      }
    }
  }

  function markKeyColumn(table, entries, column) {
    var heads = table.tHead.rows[0].cells;
    if (heads[column]) heads[column].classList.add("key");
    for (var i = 0; i < entries.length; i++) {
      var cell = entries[i].row.cells[column];
      if (cell) cell.classList.add("key");
    }
  }

  function makeSortable(table, body, entries, sortedBy) {
    var heads = table.tHead.rows[0].cells;
    var current = sortedBy;
    var descending = true;
    function sort(column, down) {
      var sorted = entries.slice().sort(function (a, b) {
        var x = a.values[column];
        var y = b.values[column];
        var order = column === NAME ? x.localeCompare(y) : x - y;
        if (down) order = -order;
        return order !== 0 ? order : a.order - b.order;
      });
      for (var i = 0; i < sorted.length; i++) body.appendChild(sorted[i].row);
      for (var h = 0; h < heads.length; h++) {
        if (h === column) heads[h].setAttribute("aria-sort", down ? "descending" : "ascending");
        else heads[h].removeAttribute("aria-sort");
      }
      current = column;
      descending = down;
    }
    for (var h = 0; h < heads.length && h < 7; h++) {
      var button = document.createElement("button");
      button.type = "button";
      while (heads[h].firstChild) button.appendChild(heads[h].firstChild);
      button.title = "Sort by " + button.textContent.toLowerCase();
      heads[h].appendChild(button);
      button.addEventListener("click", (function (column) {
        return function () {
          // A new column starts with the most (numbers) or from A (names);
          // the same column again turns the order round.
          var down = column === current ? !descending : column !== NAME;
          sort(column, down);
        };
      })(h));
    }
    if (sortedBy !== null) heads[sortedBy].setAttribute("aria-sort", "descending");
  }

  function addSearch(board, entries) {
    var tools = document.createElement("div");
    tools.className = "tools";
    var label = document.createElement("label");
    label.htmlFor = "zelstat-search";
    label.textContent = "Find a player";
    var input = document.createElement("input");
    input.type = "search";
    input.id = "zelstat-search";
    input.placeholder = "Name";
    input.autocomplete = "off";
    var count = document.createElement("span");
    count.className = "count";
    count.setAttribute("aria-live", "polite");
    tools.appendChild(label);
    tools.appendChild(input);
    tools.appendChild(count);
    board.parentNode.insertBefore(tools, board);

    function players(n) { return n === 1 ? "1 player" : n + " players"; }
    function filter() {
      var wanted = folded(input.value.trim());
      var shown = 0;
      for (var i = 0; i < entries.length; i++) {
        var match = wanted === "" || entries[i].folded.indexOf(wanted) >= 0;
        entries[i].row.hidden = !match;
        if (match) shown++;
      }
      if (wanted === "")
        count.textContent = players(entries.length);
      else if (shown === 0)
        count.textContent = "No player matches \u201c" + input.value.trim() + "\u201d.";
      else
        count.textContent = shown + " of " + players(entries.length);
    }
    input.addEventListener("input", filter);
    filter();
  }

  // A line above the table when it is wider than the screen.
  function addScrollHint(board) {
    var hint = document.createElement("p");
    hint.className = "hint";
    hint.id = "zelstat-hint";
    hint.textContent = "The table is wider than the screen: swipe it sideways for all its columns.";
    board.parentNode.insertBefore(hint, board);
    function update() { hint.hidden = board.scrollWidth <= board.clientWidth + 1; }
    window.addEventListener("resize", update);
    update();
  }

  // The status of the last run, as zelstat writes it beside the pages.
  var STATUS_FILE = "zelstat-status.json";
  var DAY = 24 * 60 * 60 * 1000;

  // "2027-01-04 01:22 UTC" for a time in milliseconds.
  function utcText(time) {
    return new Date(time).toISOString().slice(0, 16).replace("T", " ") + " UTC";
  }

  // What the page says about the last run's `status` at `now`, or null when
  // there is nothing to say: the last run failed (its error line and when),
  // or none has ended for a day.
  function statusText(status, now) {
    if (!status || typeof status !== "object") return null;
    var ended = Date.parse(status.ended);
    var when = isNaN(ended) ? "" : " at " + utcText(ended);
    if (status.outcome !== "done") {
      var why = typeof status.error === "string" && status.error ? status.error :
        "outcome " + String(status.outcome);
      return "The last update of these pages failed" + when + ": " + why;
    }
    if (!isNaN(ended) && now - ended > DAY) {
      var days = Math.floor((now - ended) / DAY);
      return "These pages were last updated" + when + ": zelstat has not run for " +
        (days === 1 ? "a day" : days + " days") + ".";
    }
    return null;
  }

  function showStatus(status) {
    var text = statusText(status, Date.now());
    if (text === null) return;
    var line = document.createElement("p");
    line.className = "alert";
    line.id = "zelstat-status";
    line.setAttribute("role", "status");
    line.textContent = text;
    var stamp = document.querySelector(".stamp");
    if (stamp && stamp.parentNode)
      stamp.parentNode.insertBefore(line, stamp.nextSibling);
    else
      (document.querySelector("main") || document.body).insertBefore(line,
        (document.querySelector("main") || document.body).firstChild);
  }

  // Fetched beside the page; a page opened from the disk, a missing file or
  // one that is no JSON shows nothing. Once the look is over, the page's
  // root element has the attribute data-status-checked.
  function checkStatus() {
    var root = document.documentElement;
    function checked() { root.setAttribute("data-status-checked", ""); }
    if (typeof fetch !== "function") return checked();
    try {
      fetch(STATUS_FILE, {cache: "no-store"}).then(function (response) {
        return response.ok ? response.json() : null;
      }).then(showStatus).then(checked, checked);
    } catch (e) {
      checked();
    }
  }

  // The entry of the history's index for `name`, or null.
  function indexEntry(index, name) {
    return Object.prototype.hasOwnProperty.call(index, name) ? index[name] : null;
  }

  // What the index makes of the page once it is loaded.
  function useIndex(index) {
    var hidden = document.querySelectorAll("[data-history-page]");
    for (var h = 0; h < hidden.length; h++) hidden[h].hidden = false;
    var places = document.getElementById("zelstat-places");
    if (places) {
      var entry = indexEntry(index, places.getAttribute("data-name") || "");
      var parts = [];
      if (entry && entry[1] > 0) parts.push("place " + entry[1] + " on Most games played");
      if (entry && entry[2] > 0) parts.push("place " + entry[2] + " on Most wins");
      var text = document.createElement("span");
      text.id = "zelstat-place-text";
      text.textContent = parts.length ? " Now " + parts.join(" and ") + "." :
        " Not listed on the rankings yet.";
      places.appendChild(text);
    }
    var table = document.getElementById("zelstat-table");
    if (!table || !table.tBodies.length) return;
    var rows = table.tBodies[0].rows;
    for (var r = 0; r < rows.length; r++) {
      var cell = rows[r].cells[NAME];
      if (!cell) continue;
      var found = indexEntry(index, cell.textContent);
      if (!found) continue;
      // The link takes the cell's contents as they are: its text is the same.
      var link = document.createElement("a");
      link.href = HERE + found[0];
      link.className = "player";
      while (cell.firstChild) link.appendChild(cell.firstChild);
      cell.appendChild(link);
    }
  }

  // Loads the history's index beside the pages, where there is one; a page
  // opened from the disk loads it too. Once the look is over, the root
  // element has the attribute data-index-checked.
  function loadIndex() {
    var root = document.documentElement;
    var script = document.createElement("script");
    script.src = HERE + INDEX_FILE;
    script.onload = function () {
      if (window.zelstatPlayers && typeof window.zelstatPlayers === "object")
        useIndex(window.zelstatPlayers);
      root.setAttribute("data-index-checked", "");
    };
    script.onerror = function () { root.setAttribute("data-index-checked", ""); };
    document.head.appendChild(script);
  }

  function start() {
    loadIndex();
    // The history's pages are whole as zelstat wrote them.
    if (document.documentElement.getAttribute("data-page") === "history") return;
    checkStatus();
    var table = document.getElementById("zelstat-table") || document.querySelector("table");
    if (!table || !table.tHead || !table.tBodies.length) return;
    var body = table.tBodies[0];
    var board = document.getElementById("zelstat-board") || table;
    var entries = [];
    for (var r = 0; r < body.rows.length; r++) {
      var row = body.rows[r];
      var values = [];
      for (var c = 0; c < row.cells.length; c++) {
        var text = row.cells[c].textContent;
        values.push(c === NAME ? text.trim() : numberOf(text));
      }
      entries.push({row: row, order: r, values: values, folded: folded(values[NAME] || "")});
    }
    var which = rankingOfFile() || rankingOfRows(entries);
    var key = which ? RANKINGS[which].column : null;
    if (which) showRanking(which, entries.length);
    if (entries.length === 0) return;
    if (key !== null) {
      numberPlaces(entries, key);
      markKeyColumn(table, entries, key);
    }
    makeSortable(table, body, entries, key);
    addSearch(board, entries);
    addScrollHint(board);
  }

  if (document.readyState === "loading")
    document.addEventListener("DOMContentLoaded", start);
  else
    start();
})();
