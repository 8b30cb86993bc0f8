// Injected at document start, ahead of the page's own scripts: each bound name becomes a global
// function of the page that sends the call over the script message channel and resolves with
// the parsed JSON answer. The window calls this function with the channel's name and the bound
// names, so the file holds no values of its own.
((channelName, names) => {
  const channel = window.webkit.messageHandlers[channelName];
  for (const name of names) {
    const call = (...args) => channel.postMessage({ name, args: JSON.stringify(args) })
        .then((answer) => JSON.parse(answer));
    Object.defineProperty(window, name, { value: call, enumerable: true });
  }
})
