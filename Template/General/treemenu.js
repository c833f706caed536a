/* Tree menu of the General template.
 *
 * "menu.js", written by the report generator, describes the report as
 * folders and links with four calls defined here:
 *   gFld(text, link)          a folder (link "" for none)
 *   gLnk(target, text, link)  a document link; target "R" is the frame named
 *                             by the global rightframe, "B" a new window,
 *                             "T" the whole window, "S" this frame
 *   insFld(parent, folder)    adds folder to parent, returns folder
 *   insDoc(parent, doc)       adds doc to parent, returns doc
 * and sets the globals rightframe, AutoClose (opening a folder closes its
 * open siblings), USETEXTLINKS (folder texts are links), STARTALLOPEN and
 * ICONPATH (folder of the ftv2*.gif images). foldersTree is the root.
 *
 * When the page has been read, the tree is drawn into <nav id="treemenu">
 * (or the end of the body). Texts are HTML as the generator writes them;
 * they are shown as plain text, never inserted as markup.
 */
(function () {
  "use strict";

  function Node(isFolder, text, link, target) {
    this.isFolder = isFolder;
    this.text = text === undefined || text === null ? "" : String(text);
    this.link = link === undefined || link === null ? "" : String(link);
    this.target = target || "R";
    this.children = [];
    this.open = false;
    this.element = null;
  }

  window.gFld = function (text, link) {
    return new Node(true, text, link, "R");
  };
  window.gLnk = function (target, text, link) {
    return new Node(false, text, link, target);
  };
  window.insFld = function (parent, folder) {
    parent.children.push(folder);
    return folder;
  };
  window.insDoc = function (parent, doc) {
    parent.children.push(doc);
    return doc;
  };

  function setting(name, fallback) {
    return typeof window[name] === "undefined" ? fallback : window[name];
  }

  var parser = new DOMParser();
  function plainText(html) {
    // An inert document: nothing in it loads or runs.
    return parser.parseFromString(html, "text/html").body.textContent.trim();
  }

  // Only page paths and web addresses become links.
  function safeLink(link) {
    if (!link) return "";
    var scheme = /^\s*([a-zA-Z][a-zA-Z0-9+.\-]*):/.exec(link);
    if (scheme && !/^https?$/i.test(scheme[1])) return "";
    return link;
  }

  function frameOf(target) {
    switch (target) {
      case "B": return "_blank";
      case "T": return "_top";
      case "S": return "_self";
      default: return String(setting("rightframe", "basefrm"));
    }
  }

  function image(name) {
    var img = document.createElement("img");
    img.src = String(setting("ICONPATH", "")) + name;
    img.alt = "";
    img.width = 16;
    img.height = 22;
    return img;
  }

  function anchor(node, text) {
    var href = safeLink(node.link);
    var a = document.createElement(href ? "a" : "span");
    a.textContent = text;
    if (href) {
      a.href = href;
      a.target = frameOf(node.target);
    }
    return a;
  }

  // The images that lead from the left edge to an entry: a line for each
  // ancestor that has later siblings, blank space for the others.
  function indent(row, lastFlags) {
    for (var i = 0; i < lastFlags.length; ++i)
      row.appendChild(image(lastFlags[i] ? "ftv2blank.gif" : "ftv2vertline.gif"));
  }

  function setOpen(folder, open) {
    folder.open = open;
    var li = folder.element;
    li.classList.toggle("tm-closed", !open);
    li.querySelector(":scope > .tm-row > .tm-toggle").setAttribute("aria-expanded", open ? "true" : "false");
    li.querySelector(":scope > ul").hidden = !open;
  }

  function toggle(folder, siblings, open) {
    if (open && setting("AutoClose", 0) == 1) {
      siblings.forEach(function (other) {
        if (other !== folder && other.isFolder && other.open) setOpen(other, false);
      });
    }
    setOpen(folder, open);
  }

  function drawFolder(folder, siblings, index, lastFlags, topLevel) {
    var last = index === siblings.length - 1;
    var li = document.createElement("li");
    li.className = "tm-folder";
    folder.element = li;
    var row = document.createElement("div");
    row.className = "tm-row";
    indent(row, lastFlags);

    var button = document.createElement("button");
    button.type = "button";
    button.className = "tm-toggle";
    button.title = "Open or close";
    var junction = topLevel && index === 0 ? "ftv2mfirstnode.gif" : last ? "ftv2mlastnode.gif" : "ftv2mnode.gif";
    button.appendChild(image(junction));
    button.appendChild(image("ftv2folderopen.gif"));
    button.addEventListener("click", function () {
      toggle(folder, siblings, !folder.open);
    });
    row.appendChild(button);

    var text = plainText(folder.text);
    var label = setting("USETEXTLINKS", 0) == 1 ? anchor(folder, text) : document.createElement("span");
    if (label.tagName !== "A") {
      label.textContent = text;
      label.addEventListener("click", function () {
        toggle(folder, siblings, !folder.open);
      });
    } else {
      label.addEventListener("click", function () {
        toggle(folder, siblings, true);
      });
    }
    label.classList.add("tm-text");
    row.appendChild(label);
    li.appendChild(row);

    var ul = document.createElement("ul");
    var childFlags = lastFlags.concat([last]);
    folder.children.forEach(function (child, i) {
      ul.appendChild(drawNode(child, folder.children, i, childFlags, false));
    });
    li.appendChild(ul);
    setOpen(folder, setting("STARTALLOPEN", 0) == 1);
    return li;
  }

  function drawDoc(doc, siblings, index, lastFlags) {
    var li = document.createElement("li");
    li.className = "tm-doc";
    var row = document.createElement("div");
    row.className = "tm-row";
    indent(row, lastFlags);
    row.appendChild(image(index === siblings.length - 1 ? "ftv2lastnode.gif" : "ftv2node.gif"));
    row.appendChild(image("ftv2doc.gif"));
    var label = anchor(doc, plainText(doc.text));
    label.classList.add("tm-text");
    row.appendChild(label);
    li.appendChild(row);
    return li;
  }

  function drawNode(node, siblings, index, lastFlags, topLevel) {
    return node.isFolder ? drawFolder(node, siblings, index, lastFlags, topLevel)
                         : drawDoc(node, siblings, index, lastFlags);
  }

  function addStyle() {
    var style = document.createElement("style");
    style.textContent =
      ".tm-tree, .tm-tree ul { list-style: none; margin: 0; padding: 0; }" +
      ".tm-title { margin: 0 0 0.25rem; font-weight: 600; }" +
      ".tm-row { display: flex; align-items: center; white-space: nowrap; line-height: 22px; }" +
      ".tm-row img { display: block; flex: none; }" +
      ".tm-toggle { display: flex; position: relative; padding: 0; border: 0; background: none; cursor: pointer; }" +
      ".tm-closed > .tm-row > .tm-toggle::after { content: ''; position: absolute; left: 7px; top: 9px;" +
      " width: 1px; height: 5px; background: #282828; }" +
      ".tm-closed > .tm-row > .tm-toggle img + img { opacity: 0.75; }" +
      ".tm-text { padding-left: 3px; }";
    document.head.appendChild(style);
  }

  function draw() {
    var root = window.foldersTree;
    if (!root || !root.isFolder) return;
    var host = document.getElementById("treemenu") || document.body;
    addStyle();
    var title = document.createElement("p");
    title.className = "tm-title";
    title.textContent = plainText(root.text);
    host.appendChild(title);
    var ul = document.createElement("ul");
    ul.className = "tm-tree";
    root.children.forEach(function (child, i) {
      ul.appendChild(drawNode(child, root.children, i, [], true));
    });
    host.appendChild(ul);
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", draw);
  else window.addEventListener("load", draw);
})();
